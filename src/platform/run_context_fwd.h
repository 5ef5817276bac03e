#pragma once
// The run's state, as the layers that only hand it on see it: a name to pass by reference.

namespace platform {

class RunContext;

}  // namespace platform
