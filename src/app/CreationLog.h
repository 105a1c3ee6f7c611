#pragma once
// "Лог" (TfrmLogAct): what a database creation did, line by line, with
// "Закрыть" and "Сохранить" (the lines into a text file). The sink
// (TCreationLogSink) appends a line per message and lets the window repaint,
// since the creation runs on the UI thread.
//
// Thread rules: windows of the UI thread; one log window exists while a
// creation runs.

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace trovix::app {

class TfrmLogAct : public QDialog {
public:
    explicit TfrmLogAct(QWidget* parent = nullptr);

    void Clear();
    void Append(const QString& line);
    QStringList Lines() const;
    // Writes the lines (UTF-8, one per line) to the file; false when it
    // cannot be written.
    bool SaveTo(const QString& path) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Save();

    QPlainTextEdit* memo_;
};

// The creation's log sink: "LEVELWORD message" lines into the window.
class TCreationLogSink {
public:
    explicit TCreationLogSink(TfrmLogAct& window) : window_(window) {}
    void Write(int level, const std::string& message);

private:
    TfrmLogAct& window_;
};

}  // namespace trovix::app
