/*
 * Builds core records by hand, passes them through the overloaded convert and compares the
 * interface records that come back, so no backup or device is needed. Two further tests call
 * path_text and is_blank directly with text that is easy to get wrong, such as invalid bytes and
 * Unicode white space.
 */
#include "conversions.h"

#include <gtest/gtest.h>

using namespace ffi;

// A group needs more than one participant: one gives false, two give true, and an emptied list
// gives false again.
TEST(Conversions, GroupFlagFollowsTheParticipantCount) {
    messages::Conversation chat;
    chat.participants = {{"+1", std::nullopt}};
    EXPECT_FALSE(convert(chat).isGroup);
    chat.participants.push_back({"a@b.c", "Ann"});
    const auto converted = convert(chat);
    EXPECT_TRUE(converted.isGroup);
    EXPECT_EQ(converted.participants[1], (Participant{"a@b.c", "Ann"}));
    chat.participants.clear();
    EXPECT_FALSE(convert(chat).isGroup);
}

TEST(Conversions, AttachmentNames) {
    using O = std::optional<std::string>;
    // Without a transfer name, the name is what follows the last slash of filename, so "~/dir/"
    // gives an empty name and not an absent one.
    const struct {
        O transfer_name, filename, expected;
    } table[] = {
        {"photo.jpg", "~/Library/SMS/Attachments/ab/01/x.jpg", "photo.jpg"},
        {"", "~/a/b.jpg", ""},  // an empty transfer name is still the name
        {std::nullopt, "~/Library/SMS/Attachments/ab/IMG_1.HEIC", "IMG_1.HEIC"},
        {std::nullopt, "plain.txt", "plain.txt"},
        {std::nullopt, "~/dir/", ""},
        {std::nullopt, std::nullopt, std::nullopt},  // no "attachment-{id}" default here
    };
    for (const auto& row : table) {
        messages::Attachment a{4, row.filename, row.transfer_name, "image/jpeg", 10};
        EXPECT_EQ(convert(a).filename, row.expected);
    }
}

TEST(Conversions, MessageFields) {
    messages::Message m;
    m.id = 3;
    // Item type 2 must convert to a system message; the same record with type 0 must not.
    m.item_type = 2;
    m.sender = messages::Participant{"+1", std::nullopt};
    m.reactions = {{"👍", true, std::nullopt}};
    const auto converted = convert(m);
    EXPECT_TRUE(converted.isSystem);
    EXPECT_EQ(converted.sender, (Participant{"+1", std::nullopt}));
    EXPECT_EQ(converted.reactions, (std::vector<Reaction>{{"👍", true, std::nullopt}}));
    m.item_type = 0;
    EXPECT_FALSE(convert(m).isSystem);
}

TEST(Conversions, Devices) {
    // The second field of the core's record, 7 here, has no counterpart in the interface's record
    // and is dropped.
    EXPECT_EQ(convert(device::ConnectedDevice{"u1", 7, device::Transport::Usb, true}),
              (ConnectedDevice{"u1", Transport::usb, true}));
    EXPECT_EQ(convert(device::ConnectedDevice{"u2", 8, device::Transport::Network, false}).transport,
              Transport::network);
    EXPECT_EQ(convert(device::DeviceInfo{"u", "n", "s", "p", "17.0", "21A", std::nullopt}),
              (DeviceInfo{"u", "n", "s", "p", "17.0", "21A", std::nullopt}));
}

TEST(Conversions, PathsAreLossyText) {
    // The byte FF cannot occur in UTF-8, so it alone becomes the three bytes EF BF BD.
    EXPECT_EQ(path_text(std::filesystem::path("/b/\xFF" "x")), "/b/\xEF\xBF\xBDx");
}

TEST(Conversions, Blank) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank("   "));
    EXPECT_TRUE(is_blank("\xE3\x80\x80\t"));  // U+3000 ideographic space
    EXPECT_FALSE(is_blank(" a "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // U+200B is not white space
}
