"""The bundle's configuration is fixed at build time: what the process environment says about
Python or about library folders changes nothing in what the Python program finds."""
import json
import subprocess

import pytest

from bundle_runs import copy_bundle, run_host

# Loads what a program can bring in after start-up as well: a platform plug-in whose library the
# system has in another version (xcb), an image-format plug-in, the TLS backend, QML modules with
# their plug-ins and an extension module of the wheel that is not built in. Then reports the
# interpreter's flags, search path and modules and every library mapped into the process.
PROGRAM = r"""
import json, sys
from PySide6.QtCore import QLibraryInfo, QPluginLoader
from PySide6.QtGui import QGuiApplication, QImage
from PySide6.QtNetwork import QSslSocket
from PySide6.QtQml import QQmlComponent, QQmlEngine
import PySide6.QtWidgets

app = QGuiApplication(sys.argv)
plugins = QLibraryInfo.path(QLibraryInfo.LibraryPath.PluginsPath)
xcb = QPluginLoader(plugins + "/platforms/libqxcb.so")
svg = b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>'
engine = QQmlEngine()
component = QQmlComponent(engine)
component.setData(b"import QtQml\nimport QtQuick.Controls.Material\nimport QtQuick.Dialogs\n"
                  b"import QtQuick.Layouts\nQtObject {}", "inline.qml")
loaded = {
    "xcb": xcb.load(),
    "svg": not QImage.fromData(svg, "svg").isNull(),
    "tls": QSslSocket.supportsSsl(),
    "qml": component.isReady(),
}
mapped = set()
for line in open("/proc/self/maps"):
    fields = line.split(maxsplit=5)
    if len(fields) == 6 and ".so" in fields[5]:
        mapped.add(fields[5].strip())
print(json.dumps({
    "flags": list(sys.flags), "warnoptions": sys.warnoptions, "path": sys.path,
    "modules": sorted(sys.modules), "loaded": loaded, "libraries": sorted(mapped),
}))
"""

SYSTEM_LIBRARY_FOLDERS = "/usr/lib/x86_64-linux-gnu:/lib/x86_64-linux-gnu:/usr/lib:/lib"


@pytest.fixture(scope="module")
def bundle(tmp_path_factory):
    return copy_bundle(tmp_path_factory.mktemp("environment") / "bundle", PROGRAM)


def report_of(bundle, env=None):
    result = run_host(bundle, env=env, stdin=subprocess.DEVNULL)
    assert result.returncode == 0, result.stderr
    return result.stderr, json.loads(result.stdout)


def test_environment_changes_nothing(bundle, tmp_path):
    shadowing = tmp_path / "shadowing"
    shadowing.mkdir()
    (shadowing / "json.py").write_text("raise SystemExit('json.py of PYTHONPATH imported')\n")
    startup = tmp_path / "startup.py"
    startup.write_text("print('the PYTHONSTARTUP file ran')\n")
    clean_log, clean = report_of(bundle)
    log, report = report_of(bundle, {
        "PYTHONPATH": str(shadowing), "PYTHONHOME": "/usr", "PYTHONSTARTUP": str(startup),
        "PYTHONINSPECT": "1", "PYTHONWARNINGS": "error",
        "LD_LIBRARY_PATH": SYSTEM_LIBRARY_FOLDERS,
    })
    assert clean["loaded"] == {"xcb": True, "svg": True, "tls": True, "qml": True}
    assert report == clean
    assert log == clean_log


def test_each_library_is_mapped_once_and_qt_from_the_bundle(bundle):
    _, report = report_of(bundle, {"LD_LIBRARY_PATH": SYSTEM_LIBRARY_FOLDERS})
    names = [path.rsplit("/", 1)[-1] for path in report["libraries"]]
    assert sorted({name for name in names if names.count(name) > 1}) == []
    qt = [path for path in report["libraries"] if "Qt6" in path or "pyside6" in path
          or "shiboken6" in path]
    assert qt and all(path.startswith(f"{bundle}/") for path in qt), qt
