/*
 * Readers for each transfer record, built on RecordFields from record_fields.hpp. Each record
 * reader lists its keys in declaration order, and that order also fixes the element order of the
 * array form. A lambda maps each key index to one field, a require call then names the fields that
 * must be present, and a field never given keeps its default-constructed value. Enumerations are
 * read with read_word, and the returned index is cast straight to the enum. Readers nest:
 * read_task calls read_transfer_spec, read_presentation, read_upload_baseline and
 * read_path_result, which call the smaller readers in turn.
 */
#include "transfers/record_read.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "transfers/record_fields.hpp"

namespace ombrel::transfers {
namespace {

// The word order must match the enum's declaration order, because the matched index is cast to the
// enum: "download" is index 1.
constexpr std::array<std::string_view, 2> kDirectionWords{"upload", "download"};
constexpr std::array<std::string_view, 2> kKindWords{"file", "dir"};
constexpr std::array<std::string_view, 2> kPriorityWords{"normal", "preview"};
// Cast to DownloadConflict::Action; "rename" is index 2 and is the only action that needs
// localPath.
constexpr std::array<std::string_view, 3> kActionWords{"overwrite", "skip", "rename"};

ReadResult<TransferKind> read_kind(const JsonNode& node) {
  auto index = read_word(node, kKindWords);
  if (!index) return unexpected(std::move(index).error());
  return static_cast<TransferKind>(*index);
}

ReadResult<TransferPriority> read_priority(const JsonNode& node) {
  auto index = read_word(node, kPriorityWords);
  if (!index) return unexpected(std::move(index).error());
  return static_cast<TransferPriority>(*index);
}

// Named wrappers so that a plain function can be passed where a reader callable is expected.
ReadResult<std::optional<std::string>> read_optional_text(const JsonNode& node) {
  return read_optional<std::string>(node, read_text);
}

ReadResult<std::optional<std::uint64_t>> read_optional_u64(const JsonNode& node) {
  return read_optional<std::uint64_t>(node, read_u64);
}

}  // namespace

ReadResult<TransferDirection> read_direction(const JsonNode& node) {
  auto index = read_word(node, kDirectionWords);
  if (!index) return unexpected(std::move(index).error());
  return static_cast<TransferDirection>(*index);
}

// Only size is required. Absent or null timestamps leave the optionals empty, while the array form
// needs all three, for example [10, null, null].
ReadResult<SourceIdentity> read_source_identity(const JsonNode& node) {
  SourceIdentity out;
  RecordFields fields("SourceIdentity", {"size", "mtime_nanos", "mtime"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        // The switch's default is the last key, so adding a key also needs a new case above it.
        return assign(out.size, read_u64(value));
      case 1:
        return assign(out.mtime_nanos, read_optional_u64(value));
      default:
        return assign(out.mtime, read_optional_u64(value));
    }
  });
  // Errors from the walk come before the missing-field check, so a mistyped field is reported even
  // when a required one is also absent.
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0}); !ok) return unexpected(std::move(ok).error());
  return out;
}

// Read whole before it is interpreted: `action` may stand anywhere, and members the action
// does not use are ignored.
ReadResult<DownloadConflict> read_download_conflict(const JsonNode& node) {
  // Only the object form is accepted, even though RecordFields would also take an array.
  if (node.type != JsonNode::Type::kObject) {
    return invalid_type(node, "internally tagged enum DownloadConflict");
  }
  DownloadConflict out;
  RecordFields fields("DownloadConflict", {"action", "localPath"});
  // Points into `node`, so it is used only before this function returns. It is kept because
  // localPath may come before action.
  const JsonNode* local_path = nullptr;
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    if (index == 1) {
      local_path = &value;
      return {};
    }
    auto action = read_word(value, kActionWords);
    if (!action) return unexpected(std::move(action).error());
    out.action = static_cast<DownloadConflict::Action>(*action);
    return {};
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0}); !ok) return unexpected(std::move(ok).error());
  // For the other actions, localPath is not checked. {"action":"skip","localPath":5} reads fine,
  // whereas with "rename" the 5 is refused as an invalid type.
  if (out.action != DownloadConflict::Action::kRename) return out;
  // Checking for localPath guarantees that local_path is non-null before it is dereferenced below.
  if (auto ok = fields.require({1}); !ok) return unexpected(std::move(ok).error());
  if (auto ok = assign(out.local_path, read_text(*local_path)); !ok) {
    return unexpected(std::move(ok).error());
  }
  return out;
}

ReadResult<ConflictDecisions> read_conflict_decisions(const JsonNode& node) {
  // The first entry that fails to read stops the whole map.
  return read_map<DownloadConflict>(node, read_download_conflict);
}

// kind is free text here, not a word from kKindWords. Only kind and size are required.
ReadResult<Identity> read_identity(const JsonNode& node) {
  Identity out;
  RecordFields fields("Identity", {"kind", "size", "modified", "modifiedNanos"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.kind, read_text(value));
      case 1:
        return assign(out.size, read_u64(value));
      case 2:
        return assign(out.modified, read_optional_u64(value));
      default:
        return assign(out.modified_nanos, read_optional_u64(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0, 1}); !ok) return unexpected(std::move(ok).error());
  return out;
}

// The two roots and path are required; local and remote may be absent or null.
ReadResult<Guard> read_guard(const JsonNode& node) {
  Guard out;
  RecordFields fields("Guard", {"local_root", "remote_root", "path", "local", "remote"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.local_root, read_text(value));
      case 1:
        return assign(out.remote_root, read_text(value));
      case 2:
        return assign(out.path, read_text(value));
      case 3:
        return assign(out.local, read_optional<Identity>(value, read_identity));
      default:
        return assign(out.remote, read_optional<Identity>(value, read_identity));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0, 1, 2}); !ok) return unexpected(std::move(ok).error());
  return out;
}

// Five of the nine keys are required. The array form must still carry all nine elements, with null
// for each optional one.
ReadResult<TransferSpec> read_transfer_spec(const JsonNode& node) {
  TransferSpec out;
  RecordFields fields("TransferSpec",
                      {"direction", "kind", "session_id", "local_path", "remote_path", "conflicts",
                       "source", "baselines", "sync_guard"});
  // read_map is a template, so it is wrapped in a one-argument lambda that read_optional can call.
  auto read_baselines = [](const JsonNode& value) {
    return read_map<SourceIdentity>(value, read_source_identity);
  };
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.direction, read_direction(value));
      case 1:
        return assign(out.kind, read_kind(value));
      case 2:
        return assign(out.session_id, read_text(value));
      case 3:
        return assign(out.local_path, read_text(value));
      case 4:
        return assign(out.remote_path, read_text(value));
      case 5:
        return assign(out.conflicts,
                      read_optional<ConflictDecisions>(value, read_conflict_decisions));
      case 6:
        return assign(out.source, read_optional<SourceIdentity>(value, read_source_identity));
      case 7:
        return assign(out.baselines,
                      read_optional<std::map<std::string, SourceIdentity>>(value, read_baselines));
      default:
        return assign(out.sync_guard, read_optional<Guard>(value, read_guard));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0, 1, 2, 3, 4}); !ok) return unexpected(std::move(ok).error());
  return out;
}

// No require call, so every flag is optional and {} yields default options.
ReadResult<TransferOptions> read_options(const JsonNode& node) {
  TransferOptions out;
  RecordFields fields("Options", {"preserveModified", "preservePermissions", "rejectSymlinks"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.preserve_modified, read_bool(value));
      case 1:
        return assign(out.preserve_permissions, read_bool(value));
      default:
        return assign(out.reject_symlinks, read_bool(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  return out;
}

// Every field is optional, and a null priority leaves it empty.
ReadResult<Presentation> read_presentation(const JsonNode& node) {
  Presentation out;
  RecordFields fields("Presentation", {"priority", "options", "conflictGroup", "hostId", "hostName",
                                       "taskId", "parentId"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.priority, read_optional<TransferPriority>(value, read_priority));
      case 1:
        return assign(out.options, read_optional<TransferOptions>(value, read_options));
      case 2:
        return assign(out.conflict_group, read_optional_text(value));
      case 3:
        return assign(out.host_id, read_optional_text(value));
      case 4:
        return assign(out.host_name, read_optional_text(value));
      case 5:
        return assign(out.task_id, read_optional_text(value));
      default:
        return assign(out.parent_id, read_optional_text(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  return out;
}

ReadResult<UploadBaseline> read_upload_baseline(const JsonNode& node) {
  UploadBaseline out;
  // All five fields are required, and a fault inside source is passed on with its own position.
  RecordFields fields("UploadBaseline", {"source", "target", "committed", "skipped", "offset"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.source, read_source_identity(value));
      case 1:
        return assign(out.target, read_text(value));
      case 2:
        return assign(out.committed, read_bool(value));
      case 3:
        return assign(out.skipped, read_bool(value));
      default:
        return assign(out.offset, read_u64(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0, 1, 2, 3, 4}); !ok) return unexpected(std::move(ok).error());
  return out;
}

ReadResult<PathResult> read_path_result(const JsonNode& node) {
  PathResult out;
  // path and outcome are required; outcome is kept as free text.
  RecordFields fields("PathResult", {"path", "target", "outcome", "message"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.path, read_text(value));
      case 1:
        return assign(out.target, read_optional_text(value));
      case 2:
        return assign(out.outcome, read_text(value));
      default:
        return assign(out.message, read_optional_text(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0, 2}); !ok) return unexpected(std::move(ok).error());
  return out;
}

// Nothing is required and any u64 is accepted, including 0.
ReadResult<Limits> read_limits(const JsonNode& node) {
  Limits out;
  RecordFields fields(
      "Limits", {"globalConcurrency", "hostConcurrency", "bytesPerSecond", "hostBytesPerSecond"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.global_concurrency, read_u64(value));
      case 1:
        return assign(out.host_concurrency, read_u64(value));
      case 2:
        return assign(out.bytes_per_second, read_u64(value));
      default:
        return assign(out.host_bytes_per_second, read_u64(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  return out;
}

ReadResult<Task> read_task(const JsonNode& node) {
  Task out;
  RecordFields fields(
      "Task", {"id", "spec", "presentation", "owner", "upload", "transferred", "total", "done",
               "paused", "error", "prepared", "managed", "waiting", "cancelled", "details"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.id, read_text(value));
      case 1:
        return assign(out.spec, read_transfer_spec(value));
      case 2:
        return assign(out.presentation, read_presentation(value));
      case 3:
        return assign(out.owner, read_text(value));
      case 4:
        return assign(out.upload, read_map<UploadBaseline>(value, read_upload_baseline));
      case 5:
        return assign(out.transferred, read_u64(value));
      case 6:
        return assign(out.total, read_u64(value));
      case 7:
        return assign(out.done, read_bool(value));
      case 8:
        return assign(out.paused, read_bool(value));
      case 9:
        return assign(out.error, read_optional_text(value));
      case 10:
        return assign(out.prepared, read_bool(value));
      case 11:
        return assign(out.managed, read_bool(value));
      case 12:
        return assign(out.waiting, read_bool(value));
      case 13:
        return assign(out.cancelled, read_bool(value));
      default:
        return assign(out.details, read_list<PathResult>(value, read_path_result));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  // error (9), waiting (12), cancelled (13) and details (14) may be left out. The array form still
  // needs all fifteen elements.
  if (auto ok = fields.require({0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}); !ok) {
    return unexpected(std::move(ok).error());
  }
  return out;
}

}  // namespace ombrel::transfers
