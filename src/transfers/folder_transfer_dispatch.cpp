#include "transfers/folder_transfer_dispatch.hpp"

namespace ombrel::transfers {

asio::awaitable<JobResult> run_folder_transfer(WorkerContext, std::string, TransferSpec spec,
                                               TransferHandle) {
  const bool upload = spec.direction == TransferDirection::kUpload;
  co_return job_failure(std::string("folder ") + (upload ? "upload" : "download") +
                        " is not available in this build");
}

}  // namespace ombrel::transfers
