import QtQuick
import Quorvance.Models
import Quorvance.Ui

// What a conversation column shows where it has nothing to show: a large
// symbol, a title and a description, centred. The texts are shown as given.
Column {
    id: unavailable
    property string symbol
    property string title
    property string description

    width: Math.min(320, parent ? parent.width - 40 : 320)
    spacing: 6

    Symbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: unavailable.symbol
        size: 38
        color: Colors.secondaryText
        bottomPadding: 6
    }
    PlainText {
        objectName: "unavailableTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: unavailable.title
        size: 17
        font.weight: Font.Bold
        color: Colors.primaryText
    }
    PlainText {
        objectName: "unavailableDescription"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: unavailable.description
        size: 13
        color: Colors.secondaryText
    }
}
