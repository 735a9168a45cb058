#pragma once

#include "web/load.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace tobrin {

// What the browser tells its caller while a load is under way, on the thread
// that drives it.
struct LoadObserver {
    // Each time a load ends (Busy() has just turned false, the result is
    // ready), so that a caller waiting for the page can stop waiting at once
    // instead of at its next poll. Not called when Busy() is already false on
    // Navigate's return, nor for Quit. It only notes the end (ends a wait); it
    // starts no new load.
    std::function<void()> loadEnded;
    // The service asked to wait (429 or 503 with Retry-After) and the browser
    // waits that many seconds before it asks for the address once more;
    // Busy() stays true meanwhile.
    std::function<void(qint64 seconds, const QUrl &address)> retryWaitStarted;
};

// The browser object that the search runs and the help item drive. The runs
// depend on exactly these members and on what the comments promise.
class Browser {
public:
    virtual ~Browser() = default;

    // Hidden: shows nothing. Visible: Navigate hands the address to the
    // desktop's web browser (that is how the help page opens); becoming
    // visible shows nothing by itself.
    virtual void setVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // Silent: no dialog boxes of its own (this browser never opens any).
    virtual void setSilent(bool silent) = 0;
    virtual bool Silent() const = 0;
    // True when the settings store's offline switch was on when the browser
    // was created; pages then come from the disk cache only.
    virtual bool Offline() const = 0;
    // Starts a load and returns at once; Busy() is already true on return
    // (but on a visible browser). Ends the load before it, whose result is
    // gone from then on.
    virtual void Navigate(const LoadRequest &request) = 0;
    void Navigate(const QString &address) { Navigate(LoadRequest(address)); }
    // True until the page and its document are ready (or the load failed).
    // The caller must let the event loop turn while it polls.
    virtual bool Busy() const = 0;
    // What the last load ended with, once Busy() is false. Stays valid (the
    // same object) until the next Navigate.
    virtual const LoadResult &Result() const = 0;
    const PageDocument &Document() const { return Result().document; }
    virtual void setObserver(LoadObserver observer) { (void)observer; }
    // Ends the browser: any transfer is aborted; later calls do nothing.
    virtual void Quit() = 0;
};

} // namespace tobrin
