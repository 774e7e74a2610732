import QtQuick
import QtTest
import Quorvance.Ui
import Quorvance.Models

Item {
    id: root
    width: 600
    height: 600

    Column {
        width: 400
        spacing: 8
        IconTile { id: tile; size: 40; symbol: "iphone"; tint: "blue" }
        Avatar { id: bookClub; title: "Book Club"; size: 38 }
        Avatar { id: bikeCrew; title: "Bike Crew"; size: 38 }
        Avatar { id: number; title: "+1 555 0100"; size: 38 }
        Avatar { id: group; title: "Book Club"; isGroup: true; size: 38 }
        SectionHeader { id: bareHeader; width: 400; title: "Details" }
        CardRow { id: bareRow; width: 400; title: "Name" }
        CardRow { id: detailRow; width: 400; title: "Name"; detail: "More" }
        PlainText { id: htmlLike; text: "<b>x</b><img src='http://127.0.0.1:9/p.png'>" }
        TextMetrics { id: literal; font: htmlLike.font; text: htmlLike.text }
    }

    TestCase {
        name: "Components"
        when: windowShown

        function test_iconTileAndAvatarSizes() {
            compare(tile.cornerRadius, 10.8)
            const glyphs = Array.from(tile.children).filter(c => c.name === "iphone")
            compare(glyphs.length, 2)
            compare(glyphs[1].size, 20)
            const initials = Array.from(bookClub.children).find(c => c.text === "BC")
            verify(initials && initials.visible)
            compare(initials.size, 14.44)
            const groupSymbol = Array.from(group.children).find(c => c.name === "person.2.fill")
            verify(groupSymbol && groupSymbol.visible)
            compare(groupSymbol.size, 13.68)
        }

        function test_avatarTints() {
            compare(bookClub.tint, "green")
            compare(bikeCrew.tint, "indigo")
            compare(number.initials, "#")
            compare(number.tint, "graphite")
            compare(group.tint, "graphite")
        }

        function test_optionalTextsLeaveNoPlaceholder() {
            const texts = Array.from(bareHeader.children[0].children).filter(c => c.text !== undefined)
            compare(texts.filter(t => t.visible).length, 1)
            compare(bareRow.verticalPadding, 11)
            compare(detailRow.verticalPadding, 10)
            compare(bareRow.height, 40)
            verify(detailRow.height >= 40)
        }

        function test_dataTextIsShownLiterally() {
            compare(htmlLike.textFormat, Text.PlainText)
            compare(htmlLike.text, "<b>x</b><img src='http://127.0.0.1:9/p.png'>")
            compare(htmlLike.lineCount, 1)
            // Drawn as all of its characters, not as a bold "x" and an image.
            fuzzyCompare(htmlLike.contentWidth, literal.advanceWidth, 1)
            verify(htmlLike.contentWidth > 200)
        }
    }
}
