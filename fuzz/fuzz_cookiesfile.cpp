// The --cookies file reader over any bytes: it reads a file whole or refuses it with
// the line it stopped at, and every cookie it gives can be set as it stands.
#include "cookiesfile.h"
#include "errors.h"
#include "fuzzcheck.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

using dv::fuzz::bytesOf;
using dv::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    constexpr qint64 Now = 1'800'000'000;
    QList<dv::SessionCookie> cookies;
    try {
        cookies = dv::parseCookiesText(bytes, QStringLiteral("c.txt"), Now);
    } catch (const dv::AppError& e) {
        // A refusal names the file and a line that is there.
        const QString message = e.message();
        FUZZ_CHECK(message.startsWith(QStringLiteral("c.txt, line ")), shown(message));
        const int line = message.mid(12).section(QLatin1Char(':'), 0, 0).toInt();
        FUZZ_CHECK(line >= 1 && line <= bytes.count('\n') + 1, shown(message));
        return 0;
    }
    // No more cookies than lines; each has a name, a path from the root, a valid
    // origin without a path of its own, and has not expired.
    FUZZ_CHECK(cookies.size() <= bytes.count('\n') + 1, QString::number(cookies.size()));
    for (const dv::SessionCookie& cookie : cookies) {
        FUZZ_CHECK(!cookie.cookie.name().isEmpty(), shown(QString::fromUtf8(bytes)));
        FUZZ_CHECK(cookie.cookie.path().startsWith(QLatin1Char('/')), shown(cookie.cookie.path()));
        FUZZ_CHECK(cookie.origin.isValid() && !cookie.origin.host().isEmpty(), shown(cookie.origin.toString()));
        FUZZ_CHECK(cookie.cookie.isSessionCookie() || cookie.cookie.expirationDate().toSecsSinceEpoch() > Now,
            shown(QString::fromUtf8(cookie.cookie.toRawForm())));
    }
    return 0;
}
