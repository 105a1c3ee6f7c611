/*
 * Keeps numbered message boxes as a fixed table of text and style. It builds the text a box shows
 * and hands boxes to whatever IMessageBoxes implementation the caller passes.
 */
#include "transfer/Messages.h"

#include "transfer/Strings.h"

namespace trovix {

namespace {
// Searched linearly by number; a number absent here makes ShowNumberedMessage return -1 without
// showing anything.
constexpr TNumberedMessage kCatalogue[] = {
    {100, strings::kMessage100, kMbOk | kMbIconError},
    {101, strings::kMessage101, kMbOkCancel | kMbIconInformation},
    {102, strings::kMessage102, kMbYesNo | kMbIconInformation},
    {103, strings::kMessage103, kMbOk | kMbIconInformation | kMbIconError},
};
}  // namespace

const TNumberedMessage* FindNumberedMessage(int number) {
    for (const TNumberedMessage& m : kCatalogue)
        if (m.Number == number) return &m;
    return nullptr;
}

// Example: detail "x" gives the message text, then ": \r\n", then "x". An empty detail leaves the
// text unchanged.
std::string NumberedMessageText(const TNumberedMessage& message, std::string_view detail) {
    std::string text = message.Text;
    if (!detail.empty()) {
        text += ": \r\n";
        text += detail;
    }
    return text;
}

int ShowNumberedMessage(IMessageBoxes& boxes, int number, std::string_view detail) {
    const TNumberedMessage* m = FindNumberedMessage(number);
    if (!m) return -1;
    return boxes.ShowMessageBox(NumberedMessageText(*m, detail), strings::kProgramTitle, m->Style);
}

int AskYesNo(IMessageBoxes& boxes, std::string_view text) {
    return boxes.ShowMessageBox(std::string(text), strings::kAskTitle, kMbYesNo);
}

}  // namespace trovix
