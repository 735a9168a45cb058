#include "journal/pagefetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tobrin::fixture {

FetchedPage fetchPage(const QUrl &url, const QByteArray &cookies)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!cookies.isEmpty())
        request.setRawHeader("Cookie", cookies);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bound.start(10000);
    if (!reply->isFinished())
        loop.exec();
    FetchedPage page;
    if (reply->isFinished()) {
        page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        page.contentType = reply->rawHeader("Content-Type");
        page.location = reply->rawHeader("Location");
        page.setCookie = reply->rawHeader("Set-Cookie");
        page.body = reply->readAll();
    }
    reply->abort();
    delete reply;
    return page;
}

} // namespace tobrin::fixture
