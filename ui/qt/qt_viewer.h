#pragma once
// A document shown inside the program, read only, with Print (to a printer, through the print
// dialog) and Save as PDF: the payroll list as monospace text, the user guide in a help browser.
// Nothing depends on a program of the desktop to open either.
//
// The viewer is a window of its own that belongs to the window it was opened from: it closes
// with it (an office window closed when idle takes its payroll list along). It deletes itself
// when closed.

#include <QDialog>
#include <QString>

class QPrinter;
class QTextDocument;
class QWidget;

namespace qtc::ui {

class DocumentViewer : public QDialog {
  public:
    enum class Kind {
        PlainText,  // a text file (UTF-8, CR LF or LF lines), in a monospace font
        Help,       // an HTML or Markdown (.md) file, with its links followed inside
    };
    // The viewer of the file `path`, shown; nullptr with the reason in `why` when the file
    // cannot be read.
    static DocumentViewer* open(const QString& path, Kind kind, QWidget* owner, QString* why);

    // Prints the document on `printer` (a printer or a PDF file). False with the reason when
    // nothing could be printed.
    bool printTo(QPrinter& printer, QString* why) const;
    // Writes the document as a PDF file at `file`. False with the reason when it could not.
    bool saveAsPdf(const QString& file, QString* why) const;
    // Why printing on a printer is not possible here, or "" when a printer is set up.
    static QString whyNoPrinter();

    QTextDocument* document() const;

  private:
    DocumentViewer(Kind kind, QWidget* owner);
    void print();
    void askAndSavePdf();
    QWidget* view_ = nullptr;
};

}  // namespace qtc::ui
