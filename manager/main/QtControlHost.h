#pragma once
// The control's host on Qt: always at run time, "let the host's events run"
// is one pass of the event loop, and the control's events become signals.

#include <QObject>
#include <QString>

#include "link/ControlHost.h"

namespace kelo::manager {

class QtControlHost : public QObject, public ControlHost {
    Q_OBJECT
  public:
    bool UserMode() const override { return true; }
    void PropertyChanged(const std::string& name) override {
        emit propertyChanged(QString::fromStdString(name));
    }
    void InitProperties() override { emit initProperties(); }
    void ScaningDevice(int16_t baudRate, ParityType parity) override {
        emit scaningDevice(baudRate, static_cast<int>(parity));
    }
    void DoEvents() override;

  signals:
    void propertyChanged(const QString& name);
    void initProperties();
    void scaningDevice(int baudRate, int parity);
};

}  // namespace kelo::manager
