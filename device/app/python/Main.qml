import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window

ApplicationWindow {
    id: window

    required property var board

    width: 640
    height: 400
    visible: true
    title: "Quillmere"
    Material.theme: Material.Light
    Material.accent: Material.Teal

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Label {
            text: "Quillmere"
            font.pixelSize: 22
        }

        Repeater {
            model: window.board.lines
            delegate: Label {
                required property string modelData
                text: modelData
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        Item { Layout.fillHeight: true }

        Button {
            text: "About"
            Layout.alignment: Qt.AlignRight
            onClicked: about.open()
        }
    }

    MessageDialog {
        id: about
        title: "About Quillmere"
        text: "Downloads web media and keeps it playable."
        buttons: MessageDialog.Ok
    }
}
