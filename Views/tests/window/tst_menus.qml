import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorvance.Models
import Quorvance.Testing
import Quorvance.Ui

// The window's menus as drawn: the File menu and a sidebar row's right-click
// menu show every item whole with its shortcut, a highlighted item reads
// clearly in both appearances, and a menu takes the appearance in force
// whenever it opens.
Item {
    id: root
    width: 400
    height: 300

    Component { id: fixtureComponent; AppFixture {} }

    TestCase {
        name: "Menus"
        when: windowShown

        property var window: null

        function init() {
            Appearance.dark = false
        }
        function cleanup() {
            if (window) window.destroy()
            window = null
            Appearance.dark = false
        }

        // The window over a model with one opened backup in the sidebar.
        function openWindow() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.setBackups("opened", [{ path: "/cases/Dana", deviceName: "Dana's iPhone", iosVersion: "17.4" },
                                          { path: "/cases/Ed", deviceName: "Ed's iPhone", iosVersion: "17.2" }])
            const component = Qt.createComponent("qrc:/Quorvance/Ui/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { appModel: fixture.appModel, width: 1100, height: 700 })
            verify(window)
            tryVerify(() => { const row = named(window.contentItem, "backupRow"); return row !== null && row.width > 0 })
            return window
        }
        function named(item, name) {
            if (!item || !item.visible) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found) return found
            }
            return null
        }
        function openFileMenu() {
            const file = window.menuBar.menus[0]
            mouseClick(window.menuBar.itemAt(0))
            tryVerify(() => file.opened)
            return file
        }
        // The menus of the sidebar's rows on screen.
        function shownMenus() {
            const found = []
            const walk = (item) => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "backupRow") {
                        const menu = findChild(child, "backupRowMenu")
                        if (menu && menu.visible) found.push(menu)
                    }
                    walk(child)
                }
            }
            walk(window.contentItem)
            return found
        }
        function closeMenu(menu) {
            menu.close()
            tryVerify(() => !menu.visible)
        }
        function openRowMenu() {
            const row = named(window.contentItem, "backupRow")
            verify(row, "the first opened backup's row")
            mouseClick(row, 60, row.height / 2, Qt.RightButton)
            const menu = findChild(row, "backupRowMenu")
            verify(menu)
            tryVerify(() => menu.opened)
            // At the pointer.
            const at = row.mapToItem(scene(), 60, row.height / 2)
            const corner = menu.background.mapToItem(scene(), 0, 0)
            verify(Math.abs(corner.x - at.x) <= 2 && Math.abs(corner.y - at.y) <= 2, corner + " for a click at " + at)
            // That row's menu alone.
            const others = shownMenus().filter(shown => shown !== menu)
            compare(others.length, 0, others.map(m => m.parent ? m.parent.path : "?").join())
            return menu
        }

        // Each channel 0..255, as the screen shows it.
        function rgb(colour) { return [colour.r, colour.g, colour.b].map(c => Math.round(c * 255)) }
        function luminance(channels) {
            const linear = c => { c /= 255; return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4) }
            return 0.2126 * linear(channels[0]) + 0.7152 * linear(channels[1]) + 0.0722 * linear(channels[2])
        }
        function contrast(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }
        // The whole window, with its menu bar.
        function scene() { return window.contentItem.parent }
        // The item's rectangle in the window, whole pixels inside it.
        function box(item) {
            const at = item.mapToItem(scene(), 0, 0)
            const x = Math.ceil(at.x), y = Math.ceil(at.y)
            const right = Math.floor(at.x + item.width) - 1, bottom = Math.floor(at.y + item.height) - 1
            return { x: x, y: y, right: right, bottom: bottom,
                     midX: Math.round((x + right) / 2), midY: Math.round((y + bottom) / 2) }
        }
        // What a highlighted item shows: its fill beside the text, the text's
        // own colour (its pixel farthest from the fill) and the menu around it.
        function measureHighlighted(menu, entry) {
            const image = grabImage(scene())
            const fill = box(entry.background)
            const label = box(named(entry.contentItem, "menuItemText"))
            const shown = rgb(image.pixel(fill.x + 2, fill.midY))
            let text = shown
            for (let y = label.y; y <= label.bottom; ++y)
                for (let x = label.x; x <= label.right; ++x) {
                    const pixel = rgb(image.pixel(x, y))
                    if (contrast(pixel, shown) > contrast(text, shown)) text = pixel
                }
            const around = box(menu.background)
            const menuColour = rgb(image.pixel(around.midX, around.bottom - 2))
            return { fill: shown, text: text, menu: menuColour, image: image }
        }
        // The colour of a text as drawn on `background`: its pixel farthest from it.
        function drawnText(image, item, background) {
            const area = box(item)
            let text = background
            for (let y = area.y; y <= area.bottom; ++y)
                for (let x = area.x; x <= area.right; ++x) {
                    const pixel = rgb(image.pixel(x, y))
                    if (contrast(pixel, background) > contrast(text, background)) text = pixel
                }
            return text
        }

        function test_aHighlightedItemReadsClearlyInBothAppearances() {
            for (const dark of [false, true]) {
                Appearance.dark = dark
                openWindow()
                // The File menu: the pointer over Open, then the keyboard to Quit.
                const file = openFileMenu()
                const open = file.itemAt(1)
                // The offscreen platform turns hover off; the desktop's has it.
                open.hoverEnabled = true
                mouseMove(open, open.width / 2, open.height / 2)
                tryVerify(() => open.highlighted)
                wait(50)
                let seen = measureHighlighted(file, open)
                verify(contrast(seen.text, seen.fill) >= 4.5, dark + " Open: " + seen.text + " on " + seen.fill)
                verify(contrast(seen.fill, seen.menu) >= 3, dark + " Open's fill " + seen.fill + " in " + seen.menu)
                // The items around it read as text too, their shortcuts included.
                const newWindow = file.itemAt(0).contentItem
                for (const name of ["menuItemText", "shortcutText"]) {
                    const text = drawnText(seen.image, named(newWindow, name), seen.menu)
                    verify(contrast(text, seen.menu) >= 4.5, dark + " New Window's " + name + ": " + text + " on " + seen.menu)
                }
                keyClick(Qt.Key_Down)
                keyClick(Qt.Key_Down)
                const quit = file.itemAt(3)
                tryVerify(() => quit.highlighted)
                wait(50)
                seen = measureHighlighted(file, quit)
                verify(contrast(seen.text, seen.fill) >= 4.5, dark + " Quit: " + seen.text + " on " + seen.fill)
                closeMenu(file)

                // A sidebar row's menu, from the keyboard.
                const menu = openRowMenu()
                keyClick(Qt.Key_Down)
                const reveal = menu.itemAt(0)
                tryVerify(() => reveal.highlighted)
                wait(50)
                seen = measureHighlighted(menu, reveal)
                verify(contrast(seen.text, seen.fill) >= 4.5, dark + " Show in Folder: " + seen.text + " on " + seen.fill)
                verify(contrast(seen.fill, seen.menu) >= 3, dark + " its fill " + seen.fill + " in " + seen.menu)
                closeMenu(menu)
                cleanup()
            }
        }

        // Every item's text and shortcut whole inside the menu.
        function verifyWhole(menu) {
            const edge = box(menu.background)
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                if (!entry.visible || entry.text === undefined) continue
                const label = named(entry.contentItem, "menuItemText")
                verify(label.implicitWidth <= label.width + 0.5, entry.text + ": " + label.implicitWidth + " in " + label.width)
                const shortcut = named(entry.contentItem, "shortcutText")
                const last = shortcut || label
                const right = last.mapToItem(scene(), last.width, 0).x
                verify(right <= edge.right - 4, entry.text + " ends at " + right + ", the menu at " + edge.right)
                if (shortcut) {
                    verify(shortcut.implicitWidth <= shortcut.width + 0.5)
                    verify(label.mapToItem(scene(), label.implicitWidth, 0).x
                           < shortcut.mapToItem(scene(), 0, 0).x, entry.text + " meets its shortcut")
                }
            }
        }

        function test_menusAreAsWideAsTheirLongestItem() {
            openWindow()
            const file = openFileMenu()
            compare(file.itemAt(1).text, "Open Backup Folder…")
            verifyWhole(file)
            closeMenu(file)
            const menu = openRowMenu()
            verify(menu.itemAt(1).visible, "an opened backup can be removed")
            verifyWhole(menu)
        }

        // File opened by a click and closed with Escape leaves nothing behind:
        // the keyboard is where it was, Tab goes on from there with its ring,
        // and the next Alt+F opens File again.
        function test_escapeOnTheFileMenuGivesTheKeyboardBack() {
            openWindow()
            window.requestActivate()
            tryVerify(() => window.active)
            const row = named(window.contentItem, "backupRow")
            mouseClick(row)
            keyClick(Qt.Key_Tab)
            const before = window.activeFocusItem
            verify(before.KeyboardFocus.visible, "Tab shows the ring")
            // Clicked with the pointer left resting on File. The offscreen
            // platform turns hover off; the desktop's has it.
            const fileItem = window.menuBar.itemAt(0)
            fileItem.hoverEnabled = true
            mouseMove(fileItem, 10, 10)
            tryVerify(() => fileItem.hovered)
            const file = window.menuBar.menus[0]
            mouseClick(fileItem, 10, 10)
            tryVerify(() => file.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !file.visible)
            compare(window.activeFocusItem, before)
            verify(before.KeyboardFocus.visible, "with its ring")
            verify(!fileItem.highlighted, "File is no longer highlighted")
            keyClick(Qt.Key_Tab)
            verify(window.activeFocusItem !== before, "Tab moves on")
            verify(window.activeFocusItem.KeyboardFocus.visible, "with its ring")
            keyClick(Qt.Key_F, Qt.AltModifier)
            tryVerify(() => file.opened, 2000, "Alt+F opens File")
            closeMenu(file)
        }

        // Start light, switch to dark and back, and again: each menu looks
        // the same every time it opens in the same appearance, and differs
        // between the two.
        function test_aMenuTakesTheAppearanceInForceWhenItOpens() {
            openWindow()
            const seen = {}
            for (const dark of [false, true, false, true, false]) {
                Appearance.dark = dark
                wait(20)
                for (const opening of [openRowMenu, openFileMenu]) {
                    const menu = opening()
                    wait(50)
                    const image = grabImage(scene())
                    const around = box(menu.background)
                    const label = box(named(menu.itemAt(0).contentItem, "menuItemText"))
                    let text = rgb(image.pixel(around.midX, around.bottom - 2))
                    const fill = text
                    for (let x = label.x; x <= label.right; ++x) {
                        const pixel = rgb(image.pixel(x, label.midY))
                        if (contrast(pixel, fill) > contrast(text, fill)) text = pixel
                    }
                    const key = menu.objectName + (dark ? " dark" : " light")
                    const look = JSON.stringify([fill, text])
                    if (seen[key] === undefined) seen[key] = look
                    compare(look, seen[key], key)
                    closeMenu(menu)
                }
            }
            for (const name of ["backupRowMenu", "fileMenu"])
                verify(seen[name + " dark"] !== seen[name + " light"], name)
        }
    }
}
