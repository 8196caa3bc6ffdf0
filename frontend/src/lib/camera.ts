// Whether the QR scanner offers the camera: where the web view has a camera
// facility, and not on desktop Linux, whose web view gives none.
export function cameraOffered(nav: { userAgent: string; mediaDevices?: { getUserMedia?: unknown } }): boolean {
  if (typeof nav.mediaDevices?.getUserMedia !== "function") return false;
  return !/Linux/.test(nav.userAgent) || /Android/.test(nav.userAgent);
}
