/*
 * Reads and writes both records before the version moves; the index is staged under a Unique name.
 */
#include "version_records.h"

#include <optional>
#include <string>

#include "common/json.h"
#include "staged_file.h"

namespace lumora::pkgr {

void put_in_place_recorded(StagedVersion& staged, const PackageMetadata& metadata,
                           RepositoryIndex index, const RepoManager& repo) {
  std::optional<std::string> history =
      history_adding(repo.package_folder(metadata.id) / kVersionHistoryFile, metadata.version);
  record_package(index, metadata);
  StagedFile index_file(repo.index_path(), StagedFile::Naming::Unique);
  index_file.write(json::write_pretty(index));
  // Committing inside put_in_place means a failed rename of index.json undoes the version and
  // history moves.
  staged.put_in_place(history, [&] { index_file.commit(); });
}

}  // namespace lumora::pkgr
