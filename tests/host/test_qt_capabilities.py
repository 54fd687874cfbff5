"""What the bundle's Qt offers the Python program: platforms, image formats, the SVG icon
engine, a TLS backend, a network-information backend and the QML modules of the window."""
import json

import pytest

from bundle_runs import copy_bundle, run_host

QML_MODULES = [
    "QtQuick", "QtQml", "QtQml.Models", "QtQml.WorkerScript", "QtQuick.Controls",
    "QtQuick.Controls.impl", "QtQuick.Templates", "QtQuick.Controls.Material",
    "QtQuick.Controls.Material.impl", "QtQuick.Controls.Basic", "QtQuick.Controls.Basic.impl",
    "QtQuick.Dialogs", "QtQuick.Dialogs.quickimpl", "QtQuick.Layouts", "QtQuick.Window",
]

IMAGE_FORMATS = ["gif", "ico", "cur", "jpg", "jpeg", "jfif", "svg", "svgz"]

# Runs inside the host: decodes a small image of every format, renders an SVG icon, loads the
# TLS and network-information backends and imports each QML module, and prints what worked.
PROBE = r"""
import gzip, json, sys
from PySide6.QtCore import QBuffer, QByteArray, QIODevice, QLibraryInfo, QPluginLoader
from PySide6.QtGui import QGuiApplication, QIcon, QImage
from PySide6.QtNetwork import QNetworkInformation, QSslSocket
from PySide6.QtQml import QQmlComponent, QQmlEngine

app = QGuiApplication(sys.argv)
plugins = QLibraryInfo.path(QLibraryInfo.LibraryPath.PluginsPath)

def encoded(image, fmt):
    data = QByteArray()
    buffer = QBuffer(data)
    buffer.open(QIODevice.OpenModeFlag.WriteOnly)
    image.save(buffer, fmt)
    return bytes(data)

square = QImage(4, 4, QImage.Format.Format_ARGB32)
square.fill(0xff336699)
svg = b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>'
samples = {
    "gif": bytes.fromhex("47494638396101000100800000ffffff00000021f90401000000002c00000000"
                         "010001000002024401003b"),
    "svg": svg, "svgz": gzip.compress(svg),
    **{fmt: encoded(square, fmt) for fmt in ("ico", "cur", "jpg", "jpeg", "jfif")},
}
images = {fmt: not QImage.fromData(data, fmt).isNull() for fmt, data in samples.items()}

icon_engine = QPluginLoader(plugins + "/iconengines/libqsvgicon.so")
with open("icon.svg", "wb") as file:
    file.write(svg)

engine = QQmlEngine()
def imports(uri):
    component = QQmlComponent(engine)
    component.setData(f"import QtQml\nimport {uri}\nQtObject {{}}".encode(), "inline.qml")
    return component.isReady() or [error.toString() for error in component.errors()]

platforms = {name: QPluginLoader(f"{plugins}/platforms/libq{name}.so") for name in ("offscreen", "xcb")}
print(json.dumps({
    "platform": app.platformName(),
    "platform_plugins": {name: loader.load() and loader.metaData()["MetaData"]["Keys"]
                         for name, loader in platforms.items()},
    "images": images,
    "icon_engine_keys": icon_engine.metaData()["MetaData"]["Keys"],
    "svg_icon": not QIcon("icon.svg").pixmap(32, 32).isNull(),
    "tls": [QSslSocket.activeBackend(), QSslSocket.supportsSsl()],
    "network_information": QNetworkInformation.loadDefaultBackend()
                           and QNetworkInformation.instance().backendName(),
    "qml": {uri: imports(uri) for uri in %r},
}))
"""


@pytest.fixture(scope="module")
def capabilities(tmp_path_factory):
    bundle = copy_bundle(tmp_path_factory.mktemp("capabilities") / "bundle", PROBE % QML_MODULES)
    result = run_host(bundle, cwd=bundle)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_platform_integrations(capabilities):
    assert capabilities["platform"] == "offscreen"
    assert capabilities["platform_plugins"] == {"offscreen": ["offscreen"], "xcb": ["xcb"]}


@pytest.mark.parametrize("fmt", IMAGE_FORMATS)
def test_image_format_decodes(capabilities, fmt):
    assert capabilities["images"][fmt]


def test_svg_icon_engine(capabilities):
    assert capabilities["icon_engine_keys"] == ["svg", "svgz", "svg.gz"]
    assert capabilities["svg_icon"]


def test_tls_and_network_information_backends(capabilities):
    assert capabilities["tls"] == ["openssl", True]
    assert capabilities["network_information"]


@pytest.mark.parametrize("uri", QML_MODULES)
def test_qml_module_imports(capabilities, uri):
    assert capabilities["qml"][uri] is True
