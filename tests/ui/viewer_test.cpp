// Documents shown and printed inside the program: the payroll list as monospace text, the user
// guide in a help browser, printed to a PDF file (the printer path needs a printing system).

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/qt_viewer.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;
using ui::DocumentViewer;

// The text pdftotext finds in `pdf`; "" when the tool is missing.
std::string pdfText(const std::string& pdf) {
    const std::string cmd = "pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

bool havePdfToText() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

class Viewer : public ::testing::Test {
  protected:
    void SetUp() override { test::ensureApp(); }
    void TearDown() override {
        EXPECT_TRUE(test::leftoverWindows().empty())
            << ::testing::PrintToString(test::leftoverWindows());
    }
    test::TempDir dir;
    test::Watchdog dog{60};
};

// The payroll list: CR LF lines one each (not double-spaced), accents kept, a fixed-pitch font,
// nothing to edit; printed to a PDF that holds the same text.
TEST_F(Viewer, PayrollListIsMonospaceReadOnlyAndPrintsToPdf) {
    test::writeFile("Payroll_x.txt",
                    "Employee: Zoë Ångström\r\nHours = 8.50\r\nGross Pay =$170.00\r\n");
    QString why;
    QPointer<DocumentViewer> viewer = DocumentViewer::open(
        QStringLiteral("Payroll_x.txt"), DocumentViewer::Kind::PlainText, nullptr, &why);
    ASSERT_NE(viewer, nullptr) << why.toStdString();
    auto* text = viewer->findChild<QPlainTextEdit*>("document");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(QFontInfo(text->font()).fixedPitch());
    EXPECT_EQ(text->toPlainText().toStdString(),
              "Employee: Zoë Ångström\nHours = 8.50\nGross Pay =$170.00\n");
    viewer->resize(560, 260);
    EXPECT_TRUE(test::saveWindowPng(viewer, test::buildPath("viewer_payroll_list.png")));

    const std::string pdf = (dir.path() / "list.pdf").string();
    ASSERT_TRUE(viewer->saveAsPdf(QString::fromStdString(pdf), &why)) << why.toStdString();
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_GT(fs::file_size(pdf), 0u);
    if (havePdfToText()) {
        const std::string inPdf = pdfText(pdf);
        EXPECT_NE(inPdf.find("Employee: Zoë Ångström"), std::string::npos) << inPdf;
        EXPECT_NE(inPdf.find("Gross Pay =$170.00"), std::string::npos) << inPdf;
    }
    // A place that cannot be written says why.
    EXPECT_FALSE(
        viewer->saveAsPdf(QString::fromStdString((dir.path() / "no/such/x.pdf").string()), &why));
    EXPECT_FALSE(why.isEmpty());
    viewer->close();
    QApplication::processEvents();
}

TEST_F(Viewer, UserGuideOpensInTheHelpBrowserAndPrints) {
    test::writeFile("user-guide.md", "# Quillex Time Clock\n\nPress **START SHIFT** to begin.\n");
    QString why;
    QPointer<DocumentViewer> viewer =
        DocumentViewer::open(QString::fromStdString((dir.path() / "user-guide.md").string()),
                             DocumentViewer::Kind::Help, nullptr, &why);
    ASSERT_NE(viewer, nullptr) << why.toStdString();
    ASSERT_NE(viewer->findChild<QTextBrowser*>("document"), nullptr);
    const std::string shown = viewer->document()->toPlainText().toStdString();
    EXPECT_NE(shown.find("Press START SHIFT to begin."), std::string::npos) << shown;
    const std::string pdf = (dir.path() / "guide.pdf").string();
    ASSERT_TRUE(viewer->saveAsPdf(QString::fromStdString(pdf), &why)) << why.toStdString();
    EXPECT_GT(fs::file_size(pdf), 0u);
    if (havePdfToText()) {
        EXPECT_NE(pdfText(pdf).find("START SHIFT"), std::string::npos);
    }
    viewer->close();
    QApplication::processEvents();

    // A missing file is not shown, with the reason.
    EXPECT_EQ(
        DocumentViewer::open(QStringLiteral("none.md"), DocumentViewer::Kind::Help, nullptr, &why),
        nullptr);
    EXPECT_EQ(why.toStdString(), "it does not exist");
}

// Without a printing system, Print says why and points to Save as PDF.
TEST_F(Viewer, PrintWithoutAPrinterSaysWhy) {
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is set up here";
    test::writeFile("Payroll_y.txt", "Total\r\n");
    test::ModalCloser boxes;
    QString why;
    QPointer<DocumentViewer> viewer = DocumentViewer::open(
        QStringLiteral("Payroll_y.txt"), DocumentViewer::Kind::PlainText, nullptr, &why);
    ASSERT_NE(viewer, nullptr);
    viewer->findChild<QPushButton*>("print")->click();
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("No printer is set up on this computer"), std::string::npos);
    EXPECT_NE(boxes.texts()[0].find("Save as PDF"), std::string::npos);
    viewer->close();
    QApplication::processEvents();
}

// "Open it now?" answered Yes shows the list in the program, in a viewer that belongs to the
// window it was offered from and goes when that window closes.
TEST_F(Viewer, OfferToOpenShowsTheListInAViewerOwnedByItsWindow) {
    test::writeFile("Payroll_z.txt", "Gross Pay =$1.00\r\n");
    const std::string path = (dir.path() / "Payroll_z.txt").string();
    ui::QtToolkit toolkit;
    toolkit.setExitFunction([] {});
    ui::WindowDefinition office;
    office.name = "workrecscr";
    office.title = "Work Shifts Records";
    office.width = 400;
    office.height = 300;
    toolkit.defineWindow(office);
    test::ModalCloser boxes(QMessageBox::Yes);
    QPointer<QWidget> viewer;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = toolkit.offerToOpen("Payroll List Generated!!\r\nOpen it now?", path);
        viewer = test::findWindow("documentViewer");
        if (viewer) {
            EXPECT_EQ(viewer->parentWidget(), test::findWindow("workrecscr"));
            EXPECT_NE(viewer->findChild<QPlainTextEdit*>("document")
                          ->toPlainText()
                          .indexOf(QStringLiteral("Gross Pay")),
                      -1);
        }
        toolkit.closeWindow("workrecscr");
    });
    toolkit.showAndWait("workrecscr");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(test::waitUntil([&] { return viewer.isNull(); })) << "viewer outlived its window";
}

}  // namespace
}  // namespace qtc
