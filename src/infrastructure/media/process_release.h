#pragma once
// Owning pointer to a child process that never blocks when it goes: a child still
// running is killed and its QProcess deleted once the child has ended (QProcess's own
// destructor would wait for it on the calling thread).
#include <memory>

class QProcess;

struct ReleaseProcess {
  void operator()(QProcess *process) const;
};

using OwnedProcess = std::unique_ptr<QProcess, ReleaseProcess>;

OwnedProcess makeOwnedProcess();
