#pragma once
class CCommandExecutor;
class CNORVAAdapter;
class CPEVRAMetadataInterface;

// What the two app-account commands share: the controller-type check in
// front of both, the expiry marker and the way to the adapter through
// their copy of the metadata interface.
namespace appaccountcommand {

// The command that runs the check: each has its own detection message,
// and only delete refuses while the expiry marker exists.
enum class Command { Create, Delete };

// true when the controller is of type 7 or later (and, for delete, no
// expiry marker exists); otherwise the reason has been shown through the
// executor's displayMessage.
bool isAllowed(Command command, CCommandExecutor &executor);

// Whether the expiry marker (left by the app-token login) exists.
bool expiryMarkerExists();

// The adapter behind the metadata interface; null when there is none.
CNORVAAdapter *adapterOf(const CPEVRAMetadataInterface &metadata);

} // namespace appaccountcommand
