#pragma once

#include <QObject>

class QSocketNotifier;

namespace dv {

/// SIGINT, SIGTERM and SIGHUP while it lives: the first asks for a clean stop
/// (stopAsked, told from the event loop); a second ends the program at once with
/// 128 + its number. The handlers before are back when it goes.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// The signal that asked for the stop; 0 while none has.
    int received() const;

signals:
    void stopAsked(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace dv
