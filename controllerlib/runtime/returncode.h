#pragma once
// The controller library's signed return codes: 0 success, 1 a warning,
// negative values errors. Each code has one fixed text.
#include <cstdint>

typedef int32_t ZRSRV_RC;

// (name, code, text), in table order: 0, 1, -1, -2, ... -68.
#define ZRSRV_RETURN_CODES(X) \
    X(ZRSRV_RC_Success, 0, "No error.") \
    X(ZRSRV_RC_AutoProvisioningEnabled, 1, "Auto Provisioning is enabled on the system. If the Owner Authorization value specified for NV Index creation will not be honored.") \
    X(ZRSRV_RC_GeneralFailure, -1, "General failure.") \
    X(ZRSRV_RC_InvalidParameter, -2, "Invalid parameter.") \
    X(ZRSRV_RC_InvalidDataFormat, -3, "Invalid data format.") \
    X(ZRSRV_RC_NotSupported, -4, "Request is not supported.") \
    X(ZRSRV_RC_DriverNotInstalled, -5, "Driver is not installed.") \
    X(ZRSRV_RC_InvalidServerName, -6, "Server name is invalid.") \
    X(ZRSRV_RC_CannotConnect, -7, "Can't connect to remote server.") \
    X(ZRSRV_RC_AccessDenied, -8, "Access denied.") \
    X(ZRSRV_RC_CertificateCredentialsRequired, -9, "Must use certificate credentials.") \
    X(ZRSRV_RC_SmartCardCredentialsRequired, -10, "Must use Smart Card credentials.") \
    X(ZRSRV_RC_NotConnected, -11, "Not connected.") \
    X(ZRSRV_RC_HttpErrorStatus, -12, "HTTP server returned error status.") \
    X(ZRSRV_RC_IOError, -13, "I/O error.") \
    X(ZRSRV_RC_MissingParameter, -14, "Missing parameter.") \
    X(ZRSRV_RC_ConflictingOptions, -15, "Conflicting options were specified.") \
    X(ZRSRV_RC_InvalidData, -16, "Invalid data.") \
    X(ZRSRV_RC_InvalidSize, -17, "Invalid size.") \
    X(ZRSRV_RC_BufferTooSmall, -18, "Buffer too small.") \
    X(ZRSRV_RC_InvalidAlgorithm, -19, "Invalid algorithm.") \
    X(ZRSRV_RC_InvalidOperation, -20, "Invalid operation.") \
    X(ZRSRV_RC_IncorrectGcmTag, -21, "Incorrect GCM tag.") \
    X(ZRSRV_RC_IncorrectSignature, -22, "Incorrect signature.") \
    X(ZRSRV_RC_IncorrectPassword, -23, "Incorrect password.") \
    X(ZRSRV_RC_KeyMismatch, -24, "Public and private keys doesn't match.") \
    X(ZRSRV_RC_SelfSignedCertificate, -25, "Self-signed certificates can't be validated.") \
    X(ZRSRV_RC_DefaultCertificate, -26, "Default certificates can't be validated.") \
    X(ZRSRV_RC_CertificateChainInvalid, -27, "Can't validate certificate CA chain.") \
    X(ZRSRV_RC_CertificateExpired, -28, "Certificate has expired.") \
    X(ZRSRV_RC_CertificateRevoked, -29, "Certificate has been revoked.") \
    X(ZRSRV_RC_Timeout, -30, "Operation timed out.") \
    X(ZRSRV_RC_Canceled, -31, "Canceled by user.") \
    X(ZRSRV_RC_PrivateKeyUnavailable, -32, "Private key isn't available.") \
    X(ZRSRV_RC_NotFound, -33, "Not found.") \
    X(ZRSRV_RC_EndOfFile, -34, "End of file.") \
    X(ZRSRV_RC_ExceptionCaught, -35, "Exception Caught.") \
    X(ZRSRV_RC_EncryptDecryptFailed, -36, "EncryptDecrypt Method Failed.") \
    X(ZRSRV_RC_AppIdNotFoundInBlob, -37, "AppId Not Found In Blob") \
    X(ZRSRV_RC_TpmNvDefineFailed, -38, "TPM NV_Define API Failed.") \
    X(ZRSRV_RC_TpmNvWriteFailed, -39, "TPM NV_Write API Failed.") \
    X(ZRSRV_RC_TpmGetCapabilityFailed, -40, "TPM GetCapability API Failed.") \
    X(ZRSRV_RC_TypeCastingFailed, -41, "Type Casting Failed") \
    X(ZRSRV_RC_ParseNvBlobFailed, -42, "Parse NV Blob Failed") \
    X(ZRSRV_RC_TpmNoFreeNvSlot, -43, "TPM No Free NV Slot left between NV_BEGIN and NV_END.") \
    X(ZRSRV_RC_TpmIakReadPublicFailed, -44, "TPM System IAK ReadPublic API Failed.") \
    X(ZRSRV_RC_TpmSignFailed, -45, "TPM Sign API Failed.") \
    X(ZRSRV_RC_Base64EncodeFailed, -46, "Encode to Base 64 failed.") \
    X(ZRSRV_RC_NoFreeBlobSlot, -47, "No free slot in Blob.") \
    X(ZRSRV_RC_TpmNvReadFailed, -48, "TPM NV_READ API Failed.") \
    X(ZRSRV_RC_TpmHashFailed, -49, "TPM HASH API Failed.") \
    X(ZRSRV_RC_VnicConnectFailure, -50, "VNIC Connect Failure, Enable VNIC and restart Server.") \
    X(ZRSRV_RC_InitBlobCreationFailed, -51, "Init Blob creation Failed.") \
    X(ZRSRV_RC_TpmConnectFailed, -52, "TPM Connect API Failed.") \
    X(ZRSRV_RC_AppIdPresentInTpm, -53, "AppId Present in TPM") \
    X(ZRSRV_RC_AppIdPresentInZol, -54, "AppId Present in ZOL") \
    X(ZRSRV_RC_AppIdAlreadyRegistered, -55, "AppId already Registered") \
    X(ZRSRV_RC_InvalidVitalFilePath, -56, "Invalid Vital File Path.") \
    X(ZRSRV_RC_VitalFileReadFailed, -57, "Vital File Read Failed.") \
    X(ZRSRV_RC_VitalFileWriteFailed, -58, "Vital File Write Failed.") \
    X(ZRSRV_RC_VitalFileOpenFailed, -59, "Vital File Open Failed.") \
    X(ZRSRV_RC_InsufficientPrivileges, -60, "User with Insufficient Privileges.") \
    X(ZRSRV_RC_OkvWriteRateLimit, -61, "OKVWrite rate limit exceeded. Please try again after sometime.") \
    X(ZRSRV_RC_InactiveAppAccount, -62, "Inactive app account. Please active account using ReactivateAppToken.") \
    X(ZRSRV_RC_TpmOwnerAuthRequired, -63, "TPM is provisioned owner auth is required for TPM operations.") \
    X(ZRSRV_RC_TpmAuthorizationFailed, -64, "TPM authorization failed.") \
    X(ZRSRV_RC_TpmInvalidAuthorization, -65, "TPM authorization failed with invalid authorization value provided.") \
    X(ZRSRV_RC_TpmNvLocked, -66, "TPM NV access is locked.") \
    X(ZRSRV_RC_TpmDaLockout, -67, "TPM is in DA lockout mode.") \
    X(ZRSRV_RC_AppIdNotPresentInZol, -68, "AppId Not Present in ZOL")

#define ZRSRV_DECLARE_RETURN_CODE(name, code, text) name = code,
enum : ZRSRV_RC { ZRSRV_RETURN_CODES(ZRSRV_DECLARE_RETURN_CODE) };
#undef ZRSRV_DECLARE_RETURN_CODE

// The fixed text of a code; "UNKNOWN" for any value outside the table.
const char *GetReturnCodeText(ZRSRV_RC code);
