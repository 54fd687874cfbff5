"""The host's ending holds whatever the Python program leaves behind: status 0, no finalisation,
the failure line when the run failed."""
import pytest

from bundle_runs import run_host

# A window whose Repeater replaces its delegates each time the list changes, so that deletions
# are pending when the program ends; the ending given by the first argument follows. The exit
# function runs only if the interpreter is finalised.
PROGRAM = r"""
import atexit, sys
from PySide6.QtCore import Property, QObject, QTimer, Signal
from PySide6.QtGui import QGuiApplication
from PySide6.QtQml import QQmlApplicationEngine


class Board(QObject):
    linesChanged = Signal()

    def __init__(self):
        super().__init__()
        self._lines = []

    @Property("QStringList", notify=linesChanged)
    def lines(self):
        return self._lines

    def show(self, line):
        self._lines = [*self._lines, line]
        self.linesChanged.emit()


atexit.register(print, "finalised")
app = QGuiApplication(sys.argv)
board = Board()
engine = QQmlApplicationEngine()
engine.setInitialProperties({"board": board})
engine.loadData(b'''
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property var board
    visible: true
    Column {
        Repeater {
            model: window.board.lines
            delegate: Label { required property string modelData; text: modelData }
        }
    }
}
''')
assert engine.rootObjects()
if sys.argv[1] == "after-loop":
    QTimer.singleShot(0, app.quit)
    app.exec()
board.show("first")
board.show("second")
print("shown")
if sys.argv[1] == "raises":
    raise RuntimeError("left with deletions pending")
"""


@pytest.mark.parametrize("ending, last_line", [
    ("returns", " initialized"),
    ("after-loop", " initialized"),
    ("raises", "Python script failed (code -1)"),
])
def test_program_leaving_deletions_pending_ends_with_status_zero(bundle_with, ending, last_line):
    result = run_host(bundle_with(PROGRAM), ending)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "shown\n"
    assert result.stderr.splitlines()[-1].endswith(last_line)
    if ending == "raises":
        assert "RuntimeError: left with deletions pending" in result.stderr
