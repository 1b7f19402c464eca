/*
 * Gives the control one pass over pending Qt events without waiting.
 */
#include "main/QtControlHost.h"

#include <QCoreApplication>

namespace kelo::manager {

void QtControlHost::DoEvents() {
    QCoreApplication::processEvents();
}

}  // namespace kelo::manager
