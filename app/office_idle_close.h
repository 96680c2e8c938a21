#pragma once
// Closes the office windows once nobody has used them for a while, so an office window left
// open at the clock does not stay unlocked. Input (a key, a click, the wheel, a touch) on an
// office window or on a box above one starts the wait again; the door windows (Main, START
// SHIFT, END SHIFT) are not office windows and their input does not count.
//
// When the wait is over and `locked` says a passphrase is set, each open box above the office
// is answered as its Cancel or No would be, then every office window is closed as its close
// box would. Long work under way (a progress box) is never interrupted. Needs the QApplication;
// lives on the GUI thread as long as the toolkit it closes windows of.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

#include "ui/toolkit.h"

class QWidget;

namespace qtc {

class OfficeIdleClose : public QObject {
  public:
    OfficeIdleClose(ui::Toolkit& toolkit, std::chrono::milliseconds idle,
                    std::function<bool()> locked);
    ~OfficeIdleClose() override;
    OfficeIdleClose(const OfficeIdleClose&) = delete;
    OfficeIdleClose& operator=(const OfficeIdleClose&) = delete;

    // True for the windows at the door, which stay open.
    static bool isDoorWindow(const QString& name);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void check();
    // The office windows open now, by name.
    std::vector<std::string> openOfficeWindows() const;

    ui::Toolkit& toolkit_;
    std::chrono::milliseconds idle_;
    std::function<bool()> locked_;
    QTimer timer_;
    QElapsedTimer sinceInput_;
};

}  // namespace qtc
