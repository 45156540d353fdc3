#pragma once
// Documents of the program's root and Settings namespaces that pass their
// checks, as the controller sends them.

namespace namespacedocuments {

constexpr char kRootDocument[] = R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/stagingdirectory",)"
                                 R"("Mode":"AutoDeploy","OperationRequestor":"OS Administrator"})";

constexpr char kSettingsDocument[] =
    R"({"UriBaseline":"None","AdditionalBaseline":"https://server/additional.iso","RequestStatus":"Idle",)"
    R"("OperationMode":"Online","RebootOptions":{"DelaySeconds":300,"RebootMessage":"Rebooting for updates",)"
    R"("Action":"IfNeeded"},"RebootAllowed":true})";

} // namespace namespacedocuments
