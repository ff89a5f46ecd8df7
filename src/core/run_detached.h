#pragma once
// Runs a task nobody awaits (one a click or a timer starts) to its end and logs its
// failure, so an exception never escapes into the event loop.
#include <QString>
#include <QCoroTask>

QCoro::Task<void> runDetached(QCoro::Task<void> task, QString what);
