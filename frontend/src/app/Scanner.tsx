// The QR scanner card (the own-coin Send screen; chat invites use it too):
// the camera where the platform has one, a chosen or pasted picture
// otherwise. Pictures go to the picture command as grey bytes.
import { useCallback, useEffect, useRef, useState, type ClipboardEvent } from "react";
import { useTexts } from "../i18n/I18n";
import { CAMERA_LIMIT, PICTURE_LIMIT, scaledSize, toGrey } from "../lib/grey";
import { errorText } from "../lib/errors";
import { cameraOffered } from "../lib/camera";
import { FrameScan } from "../lib/scan";
import { postPicture } from "../lib/transport";

type Command = "scan_qr" | "scan_chat_invite";

// Draws a picture scaled to `limit` and reads its grey bytes.
function greyOf(source: CanvasImageSource, width: number, height: number, limit: number) {
  const size = scaledSize(width, height, limit);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const g = canvas.getContext("2d", { willReadFrequently: true });
  if (!g) throw new Error("no canvas");
  g.drawImage(source, 0, 0, size.width, size.height);
  const data = g.getImageData(0, 0, size.width, size.height).data;
  return { grey: toGrey(data, size.width, size.height), ...size };
}

const FRAME_MS = 333;

export function QrScanner<T>({ intro, command, found, close }: { intro: string; command: Command; found(result: T): void; close(): void }) {
  const { t, code } = useTexts();
  const [camera, setCamera] = useState<"off" | "starting" | "on">("off");
  const [problem, setProblem] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const stream = useRef<MediaStream | null>(null);
  const scan = useRef<FrameScan<T> | null>(null);
  // Bumped whenever the camera stops or the card closes: replies of an
  // older generation are dropped.
  const generation = useRef(0);
  const offered = typeof navigator !== "undefined" && cameraOffered(navigator);

  const stopCamera = useCallback(() => {
    generation.current++;
    scan.current?.stop();
    scan.current = null;
    stream.current?.getTracks().forEach((track) => track.stop());
    stream.current = null;
    setCamera("off");
  }, []);

  useEffect(() => {
    const hidden = () => document.hidden && stopCamera();
    document.addEventListener("visibilitychange", hidden);
    return () => {
      document.removeEventListener("visibilitychange", hidden);
      stopCamera();
    };
  }, [stopCamera]);

  const startCamera = async () => {
    setProblem(null);
    setCamera("starting");
    const mine = ++generation.current;
    try {
      const s = await navigator.mediaDevices.getUserMedia({ video: { facingMode: "environment" }, audio: false });
      if (mine !== generation.current) {
        s.getTracks().forEach((track) => track.stop());
        return;
      }
      stream.current = s;
      const v = video.current;
      if (v) {
        v.srcObject = s;
        await v.play().catch(() => undefined);
      }
      // Closed or hidden while the camera was starting.
      if (mine !== generation.current) {
        s.getTracks().forEach((track) => track.stop());
        return;
      }
      setCamera("on");
      scan.current = new FrameScan<T>(
        {
          frame: () => {
            const el = video.current;
            return el && el.videoWidth > 0 ? greyOf(el, el.videoWidth, el.videoHeight, CAMERA_LIMIT) : null;
          },
          send: (f) => postPicture<T | null>(command, f.grey, f.width, f.height),
          found: (r) => {
            stopCamera();
            found(r);
          },
          failed: (e) => {
            stopCamera();
            setProblem(errorText(e, t("tools.scanQr.cameraFailed")));
          },
          ended: () => undefined,
        },
        FRAME_MS,
      );
    } catch (e) {
      if (mine !== generation.current) return;
      stopCamera();
      const name = e instanceof DOMException ? e.name : "";
      setProblem(name === "NotAllowedError" || name === "SecurityError" ? t("tools.scanQr.cameraNotAllowed") : t("tools.scanQr.cameraFailed"));
    }
  };

  const readPicture = async (file: Blob) => {
    stopCamera();
    setProblem(null);
    setReading(true);
    const mine = generation.current;
    try {
      const bitmap = await createImageBitmap(file);
      const { grey, width, height } = greyOf(bitmap, bitmap.width, bitmap.height, PICTURE_LIMIT);
      bitmap.close();
      const r = await postPicture<T | null>(command, grey, width, height);
      if (mine !== generation.current) return;
      if (r === null) setProblem(t("tools.scanQr.noCodeFound"));
      else found(r);
    } catch (e) {
      if (mine === generation.current) setProblem(errorText(e instanceof Error ? null : e, t("tools.scanQr.noCodeFound"), code));
    } finally {
      setReading(false);
    }
  };

  // The scanner takes the focus when it opens, so that the keyboard (and
  // Escape) works in it at once and a screen reader reads its name.
  const region = useRef<HTMLDivElement>(null);
  const pictureInput = useRef<HTMLInputElement>(null);
  useEffect(() => region.current?.focus(), []);

  const onPaste = (e: ClipboardEvent) => {
    const item = [...e.clipboardData.items].find((i) => i.type.startsWith("image/"));
    const file = item?.getAsFile();
    if (!file) return;
    e.preventDefault();
    void readPicture(file);
  };

  return (
    <div
      ref={region}
      className="card scanner"
      role="region"
      aria-label={t("tools.scanQr.heading")}
      onPaste={onPaste}
      tabIndex={-1}
      onKeyDown={(e) => {
        // Escape closes the scanner as its Close button does.
        if (e.key !== "Escape") return;
        e.stopPropagation();
        stopCamera();
        close();
      }}
    >
      <h3>{t("tools.scanQr.heading")}</h3>
      <p>{intro}</p>
      {offered && camera === "off" && (
        <button type="button" onClick={() => void startCamera()}>
          {t("tools.scanQr.useCamera")}
        </button>
      )}
      {camera === "starting" && <p className="hint">{t("tools.scanQr.startingCamera")}</p>}
      {camera === "on" && <p className="hint ok">{t("tools.scanQr.cameraOn")}</p>}
      {offered && <video ref={video} className="camera" hidden={camera !== "on"} muted playsInline aria-label={t("tools.scanQr.cameraView")} />}
      {/* Our own button in the page's language opens the hidden input,
          whose own control the engine words in the system's language. */}
      <button type="button" className="choose-picture" disabled={reading} onClick={() => pictureInput.current?.click()}>
        {t("tools.scanQr.choosePicture")}
      </button>
      <input
        ref={pictureInput}
        type="file"
        accept="image/*"
        hidden
        tabIndex={-1}
        aria-hidden="true"
        disabled={reading}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) void readPicture(file);
        }}
      />
      <p className="hint">{t("tools.scanQr.pasteHint")}</p>
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
      <button
        type="button"
        onClick={() => {
          stopCamera();
          close();
        }}
      >
        {t("tools.scanQr.close")}
      </button>
    </div>
  );
}
