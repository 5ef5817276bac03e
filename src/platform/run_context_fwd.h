#pragma once
// The run's state, as the layers that only hand it on see it: a name to pass by reference.

namespace dos {
class DriveTable;
}

namespace platform {

class RunContext;

// The run's drive table.
dos::DriveTable& DriveTableOf(RunContext& context);

}  // namespace platform
