/*
 * Shows a text, HTML or Markdown file in a read-only window and sends its contents to a printer or
 * a PDF file. open() checks and reads the file, builds the window through the private constructor
 * and fills the one view widget, which the other methods reach through view_. The Print and PDF
 * buttons lead to print() and askAndSavePdf(), and both end in printTo(), which works on a copy of
 * the view's document. Failures travel back as text in `why`, and the two button handlers turn
 * that text into message boxes.
 */
#include "ui/qt/qt_viewer.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

namespace qtc::ui {
namespace {

// Files larger than this are not shown: the payroll list of a large shop is well below it.
constexpr qint64 kMaxShownBytes = 64LL * 1024 * 1024;

}  // namespace

// The kind decides which widget view_ points to, a QPlainTextEdit or a QTextBrowser. open() and
// document() cast view_ on that basis, so a new kind needs changes there too.
DocumentViewer::DocumentViewer(Kind kind, QWidget* owner) : QDialog(owner, Qt::Window) {
    setObjectName(QStringLiteral("documentViewer"));
    // The object is deleted once the window closes, so a pointer obtained from open() must not be
    // used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    if (kind == Kind::PlainText) {
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view_ = text;
    } else {
        auto* help = new QTextBrowser(this);
        // Links with schemes other than file or qrc go to the desktop's handler, while local links
        // are followed in this browser.
        help->setOpenExternalLinks(true);
        view_ = help;
    }
    view_->setObjectName(QStringLiteral("document"));
    layout->addWidget(view_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* print =
        buttons->addButton(QStringLiteral("Print..."), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("print"));
    QPushButton* pdf =
        buttons->addButton(QStringLiteral("Save as PDF..."), QDialogButtonBox::ActionRole);
    pdf->setObjectName(QStringLiteral("savePdf"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("close"));
    layout->addWidget(buttons);
    // The local button pointer hides the method of the same name, hence the explicit this->.
    connect(print, &QPushButton::clicked, this, [this] { this->print(); });
    connect(pdf, &QPushButton::clicked, this, [this] { askAndSavePdf(); });
    // The standard Close button has the reject role, so clicking it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    resize(760, 560);
}

// `why` must not be null: it is written on each failure path and left untouched on success. The
// window is created only after the file has been read, so a failed open leaves nothing to clean
// up.
DocumentViewer* DocumentViewer::open(const QString& path, Kind kind, QWidget* owner, QString* why) {
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile()) {
        *why = info.exists() ? QStringLiteral("it is not a regular file")
                             : QStringLiteral("it does not exist");
        return nullptr;
    }
    // Checked before reading, because readAll() holds the whole file in memory. A file of exactly
    // 67108864 bytes still passes.
    if (info.size() > kMaxShownBytes) {
        *why = QStringLiteral("it is too large to show");
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return nullptr;
    }
    QString text = QString::fromUtf8(file.readAll());
    auto* viewer = new DocumentViewer(kind, owner);
    viewer->setWindowTitle(info.fileName());
    if (kind == Kind::PlainText) {
        // CR LF lines are one line each, not a line and an empty one.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        static_cast<QPlainTextEdit*>(viewer->view_)->setPlainText(text);
    } else {
        auto* help = static_cast<QTextBrowser*>(viewer->view_);
        // Lets relative names in the guide, such as images and linked pages, be found in its own
        // folder.
        help->setSearchPaths({info.absolutePath()});
        // Only the last suffix counts, in any case: "guide.MD" is Markdown, "guide.md.html" is
        // HTML.
        const bool markdown = info.suffix().compare(QLatin1String("md"), Qt::CaseInsensitive) == 0;
        help->setSource(QUrl::fromLocalFile(info.absoluteFilePath()),
                        markdown ? QTextDocument::MarkdownResource : QTextDocument::HtmlResource);
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

QTextDocument* DocumentViewer::document() const {
    // QTextBrowser does not derive from QPlainTextEdit, so a failed cast leaves the help browser
    // as the only possibility.
    if (auto* text = qobject_cast<QPlainTextEdit*>(view_)) return text->document();
    return static_cast<QTextBrowser*>(view_)->document();
}

bool DocumentViewer::printTo(QPrinter& printer, QString* why) const {
    // PDF output skips the validity test, so saving does not depend on an installed printer.
    if (!printer.isValid() && printer.outputFormat() != QPrinter::PdfFormat) {
        *why = QStringLiteral("the printer is not valid");
        return false;
    }
    // A copy, so the page layout does not change what is on screen.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    // Plain text prints in the view's fixed-width font, which keeps its columns aligned on paper.
    if (qobject_cast<QPlainTextEdit*>(view_) != nullptr) copy->setDefaultFont(view_->font());
    copy->print(&printer);
    if (printer.printerState() == QPrinter::Error) {
        *why = QStringLiteral("the printing system reported an error");
        return false;
    }
    return true;
}

bool DocumentViewer::saveAsPdf(const QString& file, QString* why) const {
    // The file must be writable: the printer gives no reason of its own when it is not.
    QFile probe(file);
    if (!probe.open(QIODevice::WriteOnly)) {
        *why = probe.errorString();
        return false;
    }
    // Closed before the printer opens the same path for its own output.
    probe.close();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    return printTo(printer, why);
}

QString DocumentViewer::whyNoPrinter() {
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        return QStringLiteral(
            "No printer is set up on this computer (the printing system offers none).\n"
            "Use Save as PDF, then print the PDF file from another computer, or add a printer "
            "in the system's printer settings.");
    }
    return {};
}

void DocumentViewer::print() {
    // Asked first, so that without a printer the user gets the advice to use PDF instead of a
    // print dialog.
    const QString none = whyNoPrinter();
    if (!none.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), none);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QString why;
    if (!printTo(printer, &why))
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Nothing was printed: ") + why + ".");
}

void DocumentViewer::askAndSavePdf() {
    // open() set the window title to the file name, so "list.txt" suggests "list.pdf" and
    // "a.b.txt" suggests "a.b.pdf".
    const QFileInfo shown(windowTitle());
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save as PDF"), shown.completeBaseName() + QStringLiteral(".pdf"),
        QStringLiteral("PDF files (*.pdf)"));
    // An empty name means the chooser was cancelled, which is no error.
    if (file.isEmpty()) return;
    QString why;
    if (!saveAsPdf(file, &why)) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The PDF file was not written: ") + why + ".");
    }
}

}  // namespace qtc::ui
