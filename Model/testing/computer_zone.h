// The computer's time zone for one test: sets TZ, has the C library read it
// again, and puts back what was there when it ends.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace qv::testing {

class ComputerZone {
public:
    explicit ComputerZone(const char* zone) : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ComputerZone() {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ComputerZone(const ComputerZone&) = delete;
    ComputerZone& operator=(const ComputerZone&) = delete;

private:
    QByteArray saved_;
    bool had_;
};

}  // namespace qv::testing
