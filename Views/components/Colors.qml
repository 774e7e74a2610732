pragma Singleton
import QtQuick
import Quorvance.Models
import Quorvance.Ui

// The window's palette (QtQuick already has a type named Palette): the shared
// colours. Every member follows the appearance by itself, so views bind to
// these and never ask which appearance is active.
QtObject {
    readonly property bool dark: Appearance.dark

    readonly property color window: dark ? "#0E1015" : "#F3F3F5"
    readonly property color sidebar: dark ? "#111319" : "#EBEBEE"
    readonly property color card: dark ? "#171A21" : "#FFFFFF"
    readonly property color cardRaised: dark ? "#1D2029" : "#F6F6F8"
    readonly property color selection: dark ? "#20242E" : "#DCDCE1"
    readonly property color hover: dark ? "#191C23" : "#E3E3E7"
    readonly property color well: dark ? "#0B0D11" : "#F7F7F9"
    readonly property color field: dark ? "#1B1E26" : "#E6E6EA"
    readonly property color separator: dark ? Qt.rgba(1, 1, 1, 0.075) : Qt.rgba(0, 0, 0, 0.085)
    readonly property color wellBorder: dark ? Qt.rgba(1, 1, 1, 0.11) : Qt.rgba(0, 0, 0, 0.10)
    readonly property color cardBorder: dark ? Qt.rgba(1, 1, 1, 0.045) : Qt.rgba(0, 0, 0, 0.06)
    readonly property color incoming: dark ? "#24272F" : "#E9E9EC"

    // Two-stop fills, drawn top (first) to bottom (second).
    readonly property var iMessage: [Qt.rgba(61 / 255, 139 / 255, 1, 1), Qt.rgba(31 / 255, 107 / 255, 242 / 255, 1)]
    readonly property var sms: [Qt.rgba(56 / 255, 199 / 255, 107 / 255, 1), Qt.rgba(36 / 255, 168 / 255, 83 / 255, 1)]
    readonly property color success: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property color stamp: Qt.rgba(229 / 255, 72 / 255, 77 / 255, 1)

    // The standard colours of the toolkit the window was designed on, which
    // Qt's Basic style lacks: label colours, the system red and orange, and
    // the window's accent.
    readonly property color primaryText: dark ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0, 0, 0, 0.85)
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.55) : Qt.rgba(0, 0, 0, 0.50)
    readonly property color tertiaryText: dark ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.26)
    readonly property color systemRed: dark ? "#FF453A" : "#FF3B30"
    readonly property color systemOrange: dark ? "#FF9F0A" : "#FF9500"
    readonly property color accent: Qt.rgba(61 / 255, 139 / 255, 1, 1)
    // A highlighted menu item: the accent deepened until white text on it
    // reads at 5.1:1 (4.9:1 as drawn, smoothed), while it stands 3.2:1 off a
    // dark menu and 4.7:1 off a light one (white on the accent itself reads
    // at only 3.3:1).
    readonly property color menuSelection: Qt.rgba(28 / 255, 102 / 255, 232 / 255, 1)
    readonly property color menuSelectionText: "white"
    // The accent deep enough to stand out at 3:1 on every surface of the
    // window in both appearances, and to carry white text at 4.5:1: progress
    // marks, bars and the chosen segment (the plain accent fades into the
    // light greys).
    readonly property color accentDeep: Qt.rgba(31 / 255, 107 / 255, 242 / 255, 1)
    // The keyboard focus ring around a control: opaque, so that it stands
    // out at 3:1 from every surface it is drawn on (the sidebar, cards, the
    // window and the sheet, selected and hovered rows): the deep accent in
    // light (3.5:1 on a selected row, 4.7:1 on a card), the accent itself in
    // dark (4.7:1 or more). A translucent accent faded to 1.7:1 in light.
    readonly property color focusRing: dark ? accent : accentDeep
    // Between the ring and a control filled with the deep accent (the chosen
    // segment), which the ring alone would merely widen: white stands 4.7:1
    // off that fill, and the ring beyond it off the track as it does anywhere.
    readonly property color focusHalo: "white"
    // Placeholder text in a text field: 5:1 on the field colour in both
    // appearances (the tertiary label colour read 1.9:1 light, 2.3:1 dark).
    readonly property color placeholderText: dark ? Qt.rgba(1, 1, 1, 0.5) : Qt.rgba(0, 0, 0, 0.58)
    // The edge of a control whose fill alone hardly differs from what it sits
    // on (an off switch on a card): 3:1 or more against cards, the window
    // and the field colour inside it.
    readonly property color controlBoundary: dark ? "#7A7E8A" : "#7C7C84"

    // `color` drawn at `opacity`: its own alpha times the opacity (Qt.alpha
    // would replace the alpha, turning a translucent label colour opaque).
    function faded(color, opacity) {
        return Qt.rgba(color.r, color.g, color.b, color.a * opacity)
    }
}
