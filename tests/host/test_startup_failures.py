"""The host's failures before the interpreter runs, reached on the real executable by a
preloaded library that makes one embedding call fail: each logs its one line, clears the
configuration when it was made, and ends the process with the status that the call reported."""
import pytest

from bundle_runs import BUILD, copy_bundle, run_host

FAILING_CALLS = BUILD / "tests" / "host" / "failing_embedding_calls.so"
FAILURE = "injected failure"


@pytest.fixture(scope="module")
def bundle(tmp_path_factory):
    return copy_bundle(tmp_path_factory.mktemp("failures") / "bundle", "print('never runs')\n")


def host_lines(stderr):
    """What the host and the preloaded library wrote, before the interpreter's fatal error."""
    lines = stderr.splitlines()
    fatal = next((i for i, line in enumerate(lines) if line.startswith("Fatal Python error")),
                 len(lines))
    return lines[:fatal]


@pytest.mark.parametrize("call, exit_code, status, expected", [
    ("Py_PreInitialize", None, 1, ["Python pre-init failed: " + FAILURE]),
    ("PyConfig_SetBytesArgv", None, 1, ["Failed to set sys.argv: " + FAILURE, "PyConfig_Clear"]),
    ("PyWideStringList_Append", None, 1, [
        "PyWideStringList_Append({stdlib})", "PyWideStringList_Append({stdlib}/lib-dynload)",
        "Failed to add {stdlib}/lib-dynload to sys.path: " + FAILURE, "PyConfig_Clear"]),
    # An exit request is handed on unchanged; it carries no message of its own.
    ("PyWideStringList_Append", "7", 7, [
        "PyWideStringList_Append({stdlib})", "PyWideStringList_Append({stdlib}/lib-dynload)",
        "Failed to add {stdlib}/lib-dynload to sys.path: no error message", "PyConfig_Clear"]),
])
def test_failure_before_the_interpreter_runs_ends_the_process(bundle, call, exit_code, status,
                                                              expected):
    env = {"LD_PRELOAD": str(FAILING_CALLS), "FAILING_CALL": call, "FAILING_ITEM": "lib-dynload"}
    if exit_code:
        env["FAILING_EXIT_CODE"] = exit_code
    result = run_host(bundle, env=env)
    stdlib = next((bundle / "python" / "lib").glob("python3.*"))
    assert result.returncode == status
    assert host_lines(result.stderr) == [line.format(stdlib=stdlib) for line in expected]
    assert result.stdout == ""
