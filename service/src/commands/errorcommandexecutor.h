#pragma once
#include "commands/commandexecutor.h"

// Reports a conflict of an update request and fails the request at the
// stage it has reached: 90 (a legacy update and a controller queued update
// requested together) or 91 (components queued on the controller while
// queued updates are disabled). No command word leads here.
//
// The requestors "ZRQuinsar" and "Fenlow" are told about either conflict,
// the local operator ("OS Administrator") only about 90; for anyone else the
// code's message name is only left in MessageID.
class CErrorCommandExecutor : public CCommandExecutor
{
public:
    // context is kept and never read.
    CErrorCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                          const void *context, int messageCode);
    ~CErrorCommandExecutor() override;

    // setStatusFromReturnCode's result when the request was failed, else 0.
    int execute() override;
    bool isCommandAllowed() override;

    const void *context() const { return m_context; }

private:
    CPEVRAMetadataInterface *m_metadataInterface;
    const void *m_context;
    int m_messageCode;
};
