// Runs the history's queries on a thread of its own, one after another, on
// the database of the source shown, so that a server that stops answering
// never freezes the window. Each result comes back to the window's thread as
// a closure to run there.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "records/Database.h"

namespace station {

class TQueryThread : public QObject {
  Q_OBJECT

 public:
  using TOpen = std::function<std::unique_ptr<TDatabase>()>;
  using TDeliver = std::function<void()>;  // runs on the window's thread
  using TJob = std::function<TDeliver(TDatabase&)>;
  using TFailed = std::function<void(const QString& reason)>;

  explicit TQueryThread(TOpen open, QObject* parent = nullptr);
  // Never waits for a query under way: the thread is let go and ends once
  // its query returns (within the server's time-outs); nothing it delivers
  // arrives any more.
  ~TQueryThread() override;

  // Opens the database if need be and runs `job` there; what it returns
  // runs here. A failure (the database cannot be opened, the query fails)
  // calls `failed` here instead, and the database is opened afresh for the
  // next job.
  void Post(TJob job, TFailed failed);

 private:
  struct TShared;
  std::shared_ptr<TShared> Shared_;
};

}  // namespace station
