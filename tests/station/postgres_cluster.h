#pragma once
// A private PostgreSQL cluster for the tests: made with initdb in a temporary folder, reached
// only through a Unix socket in that folder (no TCP listener), started and stopped by the test.
// The server refuses to run as root, so under root it runs as `nobody`.
#include <string>

#include "support/temp_dir.h"

class PostgresCluster {
 public:
  // The folder with initdb, pg_ctl and psql of the newest installed server; empty when none.
  static std::string FindBinaries();

  // Creates the cluster (not started); ok() tells whether that worked, problem() why not.
  explicit PostgresCluster(std::string binaries);
  ~PostgresCluster();  // stops the server
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

  // pg_ctl waits until the server takes connections, or has stopped.
  bool Start();
  bool Stop();

  // A URL for the program: database `database`, the cluster's superuser, its socket folder.
  std::string Url(const std::string& database = "postgres") const;
  // Creates a database and answers its URL.
  std::string NewDatabase(const std::string& name);
  // Runs SQL with psql and answers its unaligned output (fields split by '|', rows by newlines).
  std::string Sql(const std::string& sql, const std::string& database = "postgres") const;

 private:
  std::string AsServerUser(const std::string& command) const;
  bool Shell(const std::string& command, std::string* output = nullptr) const;

  std::string binaries_;
  TempDir dir_;
  std::string problem_;
  bool running_ = false;
};
