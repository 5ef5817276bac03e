/*
 * Gives code that sees RunContext only by name its drives.
 */
#include "platform/run_context.h"

namespace platform {

dos::DriveTable& DriveTableOf(RunContext& context) {
  return context.drives;
}

}  // namespace platform
