#pragma once
// The program's numbered message boxes and the yes/no question of the run,
// as data and two small operations over an interface that whoever shows
// boxes implements (the main window with real message boxes, the command
// line on the terminal, tests with scripted answers).
//
// Thread rules: the operations call the interface on the calling thread;
// an implementation that shows windows hands the call to its UI thread.

#include <string>
#include <string_view>

namespace trovix {

// Result codes of a message box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Box styles: buttons in the low bits, the icon in 0x10 / 0x40.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconInformation = 0x40;

struct TNumberedMessage {
    int Number;
    const char* Text;
    unsigned Style;  // 0x10, 0x41, 0x44 or 0x50
};

// The catalogue entry of a number (100..103), or nullptr.
const TNumberedMessage* FindNumberedMessage(int number);
// The text a box shows: the message, and when a detail is given, ": ",
// CR LF and the detail.
std::string NumberedMessageText(const TNumberedMessage& message, std::string_view detail);

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows a modal box and returns its result code (kIdOk, kIdYes, ...).
    virtual int ShowMessageBox(const std::string& text, const std::string& title, unsigned style) = 0;
};

// Shows message `number` titled with the program title; -1 without showing
// anything for a number not in the catalogue.
int ShowNumberedMessage(IMessageBoxes& boxes, int number, std::string_view detail = {});
// The yes/no question titled "Внимание!", no icon: kIdYes or kIdNo.
int AskYesNo(IMessageBoxes& boxes, std::string_view text);

}  // namespace trovix
