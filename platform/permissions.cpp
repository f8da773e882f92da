/*
 * Maps a permission kind to fixed text through one stateless switch; the views returned point at
 * string literals, so they stay valid for the whole run.
 */
#include "platform/permissions.h"

namespace platform {

std::string_view name_of(PermissionKind kind) {
  // Without a default label, compilers that check enum switches can warn when a new kind lacks its
  // case.
  switch (kind) {
    case PermissionKind::Notifications: return "Notifications";
    case PermissionKind::Geolocation: return "Geolocation";
    case PermissionKind::Camera: return "Camera";
    case PermissionKind::Microphone: return "Microphone";
    case PermissionKind::CameraAndMicrophone: return "CameraAndMicrophone";
    case PermissionKind::ScreenSharing: return "ScreenSharing";
    case PermissionKind::PointerLock: return "PointerLock";
    case PermissionKind::ProtectedMedia: return "ProtectedMedia";
    case PermissionKind::DeviceList: return "DeviceList";
    case PermissionKind::StorageAccess: return "StorageAccess";
    case PermissionKind::Clipboard: return "Clipboard";
    case PermissionKind::Other: return "Other";
  }
  // Reached only by a value outside the enumerators, such as one cast from 99; without it the
  // function would end with no return value, which is undefined.
  return "Other";
}

}  // namespace platform
