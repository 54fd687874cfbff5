"""The host's interpreter start-up, seen from the Python program that it runs."""
import json
import random
import shutil
import subprocess
from pathlib import Path

import pytest

from bundle_runs import (BUNDLE, assert_each_ends_as, copy_bundle, default_sigint,
                         interrupt_host, program_environment, run_host, run_many)

BUILTIN_MODULES = [
    "PySide6.QtCore", "PySide6.QtGui", "PySide6.QtNetwork", "PySide6.QtQml", "PySide6.QtQuick",
    "PySide6.QtOpenGL", "PySide6.QtQuickControls2", "PySide6.QtSvg", "shiboken6.Shiboken",
]

# Reports, as one JSON line, what the interpreter looks like from inside main.py.
INTROSPECTION = """
import importlib, io, json, signal, sys
names = %r
report = {
    "isolated": sys.flags.isolated,
    "utf8_mode": sys.flags.utf8_mode,
    "dont_write_bytecode": sys.flags.dont_write_bytecode and sys.dont_write_bytecode,
    "unbuffered": [isinstance(stream.buffer, io.FileIO) and stream.write_through
                   for stream in (sys.stdout, sys.stderr)],
    "sigint_handler": signal.getsignal(signal.SIGINT) is signal.default_int_handler,
    "sigint_blocked": signal.SIGINT in signal.pthread_sigmask(signal.SIG_BLOCK, []),
    "path": sys.path,
    "prefix": [sys.prefix, sys.exec_prefix],
    "argv": sys.argv,
    "builtin": [name in sys.builtin_module_names for name in names],
}
if %r:
    report["origins"] = [importlib.import_module(name).__spec__.origin for name in names]
    loaded = {line.split(maxsplit=5)[-1].strip() for line in open("/proc/self/maps")
              if ".so" in line}
    report["qt_cores"] = sorted(path for path in loaded if "libQt6Core.so" in path)
    names = [path.rsplit("/", 1)[-1] for path in loaded]
    report["loaded_twice"] = sorted({name for name in names if names.count(name) > 1})
print(json.dumps(report))
"""


def report_of(result):
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def introspect(bundle_with, *args, name="bundle", import_modules=True):
    bundle = bundle_with(INTROSPECTION % (BUILTIN_MODULES, import_modules), name)
    result = run_host(bundle, *args, preexec_fn=default_sigint)
    return bundle, result, report_of(result)


def search_path(bundle):
    standard_library = next((bundle / "python" / "lib").glob("python3.*"))
    return [str(standard_library), str(standard_library / "lib-dynload"),
            str(bundle / "packages"), str(bundle)]


def test_interpreter_is_configured_inside_the_bundle(bundle_with):
    bundle, result, report = introspect(bundle_with)
    assert report["isolated"] == 1 and report["utf8_mode"] == 1
    assert report["dont_write_bytecode"] == 1
    assert report["unbuffered"] == [True, True]
    assert report["sigint_handler"] and not report["sigint_blocked"]
    assert report["path"] == search_path(bundle)
    assert report["prefix"] == [str(bundle / "python")] * 2
    assert result.stderr.startswith("Python 3.13.")
    assert result.stderr.splitlines()[0].endswith(" initialized")


def test_nine_pyside_modules_are_built_in_over_one_qt(bundle_with):
    bundle, _, report = introspect(bundle_with)
    assert report["builtin"] == [True] * len(BUILTIN_MODULES)
    assert report["origins"] == ["built-in"] * len(BUILTIN_MODULES)
    assert report["qt_cores"] == [str(bundle / "lib/libQt6Core.so.6")]
    assert report["loaded_twice"] == []


def test_bundle_is_found_from_the_executable_alone(bundle_with, tmp_path):
    bundle = bundle_with(INTROSPECTION % (BUILTIN_MODULES, True))
    linked = tmp_path / "linked"
    linked.mkdir()
    (linked / "Quillmere").symlink_to(bundle / "Quillmere")
    runs = {
        "another working directory": run_host(bundle, cwd=tmp_path),
        # argv[0] names a folder that does not exist; the executable is the bundle's.
        "a bogus argv[0]": run_host(Path("/nonexistent"), executable=bundle / "Quillmere"),
        "a symbolic link": run_host(linked),
    }
    for how, result in runs.items():
        report = report_of(result)
        assert report["path"] == search_path(bundle), how
        assert report["prefix"] == [str(bundle / "python")] * 2, how
        assert report["qt_cores"] == [str(bundle / "lib/libQt6Core.so.6")], how


@pytest.mark.parametrize("args", [
    (), ("-c", "raise SystemExit(3)"), ("-m", "http.server"), ("-X", "dev", "-I", "-E"),
    ("--", "ünïcode argument", ""),
])
def test_process_arguments_reach_sys_argv_unchanged(bundle_with, args):
    bundle, _, report = introspect(bundle_with, *args, import_modules=False)
    assert report["argv"] == [str(bundle / "Quillmere"), *args]
    assert report["isolated"] == 1 and report["utf8_mode"] == 1


def test_bundle_runs_from_a_copy_with_non_ascii_name(tmp_path):
    bundle = tmp_path / "Büchér ñ 文件" / "Quillmere"
    bundle.parent.mkdir()
    shutil.copytree(BUNDLE, bundle, symlinks=True)
    (bundle / "main.py").write_text(INTROSPECTION % (BUILTIN_MODULES, True), encoding="utf-8")
    result = run_host(bundle)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["path"] == search_path(bundle)
    assert report["qt_cores"] == [str(bundle / "lib/libQt6Core.so.6")]


# Starts Qt's platform integration and imports a QML module: both are found through Qt's paths.
QT_PATHS = """
import sys
from PySide6.QtGui import QGuiApplication
from PySide6.QtQml import QQmlComponent, QQmlEngine
app = QGuiApplication(sys.argv)
engine = QQmlEngine()
component = QQmlComponent(engine)
component.setData(b"import QtQml\\nimport QtQuick.Controls.Material\\nQtObject {}", "inline.qml")
print(app.platformName(), component.isReady())
"""


# Characters that Qt's INI reader takes for its syntax, and others that a folder's name may hold.
@pytest.mark.parametrize("name", ["a,b", "a;b", "a\\b", 'a"b', "a\nb", "a=b", "#a", "[a]", "a%b",
                                  " a ", "Büchér ñ 文件"])
def test_bundle_finds_qt_from_a_folder_whose_name_holds(tmp_path, name):
    bundle = copy_bundle(tmp_path / name / "Quillmere", QT_PATHS)
    result = run_host(bundle)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "offscreen True\n"


def test_bundle_libraries_are_found_in_the_bundle_before_the_environment():
    # An RPATH is searched before LD_LIBRARY_PATH, a RUNPATH after it.
    libraries = sorted(path for folder in (BUNDLE / "python", BUNDLE / "packages")
                       for path in folder.rglob("*.so*") if path.is_file())
    for executable in [BUNDLE / "Quillmere", *sorted((BUNDLE / "lib").iterdir()), *libraries]:
        dynamic = subprocess.run(["readelf", "-d", str(executable)], capture_output=True,
                                 text=True, check=True).stdout
        assert "(RUNPATH)" not in dynamic, executable
        search = [line for line in dynamic.splitlines() if "(RPATH)" in line]
        assert all("$ORIGIN" in line and str(BUNDLE.parent) not in line for line in search), \
            executable
    assert "Library rpath: [$ORIGIN/lib]" in subprocess.run(
        ["readelf", "-d", str(BUNDLE / "Quillmere")], capture_output=True, text=True).stdout


def test_missing_main_py_is_logged_and_ends_with_status_zero(tmp_path):
    bundle = copy_bundle(tmp_path / "bundle")
    (bundle / "main.py").unlink()
    result = run_host(bundle)
    assert result.returncode == 0
    assert result.stderr.splitlines()[-1] == f"Failed to open {bundle}/main.py"


def test_failing_script_is_logged_with_its_code_and_traceback_once(bundle_with):
    result = run_host(bundle_with("print('before')\nraise ValueError('broken program')\n"))
    assert result.returncode == 0
    assert result.stdout == "before\n"
    assert result.stderr.count("Traceback (most recent call last)") == 1
    assert "ValueError: broken program" in result.stderr
    assert result.stderr.splitlines()[-1] == "Python script failed (code -1)"


def test_missing_standard_library_ends_the_process_through_the_interpreter(tmp_path):
    bundle = copy_bundle(tmp_path / "bundle", "print('never runs')\n")
    shutil.rmtree(bundle / "python" / "lib")
    result = run_host(bundle)
    assert result.returncode == 1
    assert "Python init failed: " in result.stderr
    assert "never runs" not in result.stdout


def test_missing_packages_folder_still_gives_four_search_path_entries(tmp_path):
    bundle = copy_bundle(tmp_path / "bundle", "import sys, json\nprint(json.dumps(sys.path))\n")
    shutil.rmtree(bundle / "packages")
    result = run_host(bundle)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout) == search_path(bundle)


# Ctrl+C, as the process sends it to itself.
INTERRUPT = "import os, signal, time\nos.kill(os.getpid(), signal.SIGINT)\n"


@pytest.mark.parametrize("sitecustomize, script", [
    (INTERRUPT + "time.sleep(0.2)\n", "import time\ntime.sleep(5)\n"),
    (None, INTERRUPT + "time.sleep(5)\n"),
], ids=["while-site-is-imported", "while-the-program-runs"])
def test_ctrl_c_reaches_a_program_without_a_handler_as_keyboard_interrupt(bundle_with,
                                                                           sitecustomize, script):
    bundle = bundle_with(script)
    if sitecustomize:  # imported by the interpreter's start-up, from the bundle folder
        (bundle / "sitecustomize.py").write_text(sitecustomize, encoding="utf-8")
    result = run_host(bundle, preexec_fn=default_sigint)
    assert result.returncode == 0, result.stderr
    assert "\nKeyboardInterrupt\n" in result.stderr
    # Before the traceback when the interrupt comes before the run: its loader is then not set.
    assert "Python script failed (code -1)" in result.stderr.splitlines()


START_RUNS = 40
START_SECONDS = 1.0


def test_ctrl_c_at_any_moment_of_the_start_ends_with_status_zero_or_by_sigint(tmp_path):
    # The shipped program, which remuxes the bundle's sample and quits; the signal comes at an
    # even spread of moments over its first second.
    bundle = copy_bundle(tmp_path / "bundle")

    def run(number):
        moment = START_SECONDS * (number + random.random()) / START_RUNS
        return interrupt_host(bundle, moment,
                              env=program_environment(tmp_path / f"run-{number}"))

    assert_each_ends_as(run_many(run, START_RUNS), "status 0", "SIGINT")
