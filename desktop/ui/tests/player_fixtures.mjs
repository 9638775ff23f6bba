// Media for the player and viewer tests, made by ffmpeg for each run: one
// tone in every audio format the library lists, a ten-second track with
// Chinese LRC lyrics beside it, a track with SRT subtitles, a file of random
// bytes named like a song, and videos that play and one that is cut short.
// Tones and videos last long enough that none ends into the next while a
// slow machine is mid-step; a test that wants an end seeks to it. They stay
// small: low rates, one channel.

import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";

function ffmpeg(args) {
  const done = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
  if (done.status !== 0) throw new Error("ffmpeg " + args.join(" ") + ": " + done.stderr);
}

function tone(seconds, frequency = 523) {
  return ["-f", "lavfi", "-i", `sine=frequency=${frequency}:duration=${seconds}`];
}

// How long each tone and playing video lasts.
export const TONE_SECONDS = 20;
const SMALL = ["-ac", "1", "-ar", "8000"];

export const LONG_LRC = [
  "[ti:潮汐]",
  "[ar:Tidebox]",
  "[00:00.50]潮水慢慢涨起来",
  "[00:02.00]海风吹过旧码头",
  "[00:04.00]灯塔照亮回家的路",
  "[00:06.00]我们在浪花里唱歌",
  "[00:08.00]直到夜色温柔",
].join("\r\n");

export const SUBTITLES_SRT = ["1", "00:00:00,200 --> 00:00:00,800", "First cue", "", "2", "00:00:00,900 --> 00:00:01,000", "Second cue", ""].join("\n");

/** Makes the files under root/shared and returns their paths by role. */
export function makePlayerFixtures(root) {
  const tracks = path.join(root, "shared", "Tones");
  const clips = path.join(root, "shared", "Clips");
  mkdirSync(tracks, { recursive: true });
  mkdirSync(clips, { recursive: true });
  const at = (dir, name) => path.join(dir, name);

  const audio = {
    mp3: at(tracks, "tone-mp3.mp3"),
    m4a: at(tracks, "tone-m4a.m4a"),
    ogg: at(tracks, "tone-opus.ogg"),
    flac: at(tracks, "tone-flac.flac"),
    wav: at(tracks, "tone-wav.wav"),
  };
  const n = TONE_SECONDS;
  ffmpeg([...tone(n), ...SMALL, "-c:a", "libmp3lame", "-b:a", "8k", audio.mp3]);
  ffmpeg([...tone(n, 587), ...SMALL, "-c:a", "aac", "-b:a", "12k", audio.m4a]);
  ffmpeg([...tone(n, 659), "-ac", "1", "-c:a", "libopus", "-b:a", "6k", audio.ogg]);
  ffmpeg([...tone(n, 698), ...SMALL, "-c:a", "flac", audio.flac]);
  ffmpeg([...tone(n, 784), ...SMALL, "-c:a", "pcm_s16le", audio.wav]);
  writeFileSync(at(tracks, "tone-flac.srt"), SUBTITLES_SRT);

  const long = at(tracks, "long-tide.mp3");
  ffmpeg([...tone(10, 440), "-c:a", "libmp3lame", "-b:a", "48k", long]);
  writeFileSync(at(tracks, "long-tide.lrc"), LONG_LRC);

  const noise = at(tracks, "noise.mp3");
  writeFileSync(noise, randomBytes(32 * 1024));

  const frames = `testsrc=duration=${n}:size=160x120:rate=5`;
  const h264 = at(clips, "clip-h264.mp4");
  ffmpeg(["-f", "lavfi", "-i", frames, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "40", "-movflags", "+faststart", h264]);
  const vp9 = at(clips, "clip-vp9.webm");
  ffmpeg(["-f", "lavfi", "-i", frames, "-c:v", "libvpx-vp9", "-b:v", "20k", "-deadline", "realtime", "-cpu-used", "8", vp9]);
  // The first part of an MP4 whose index sits at its end: no player can
  // find the frames.
  const truncated = at(clips, "clip-truncated.mp4");
  const whole = at(root, "whole.mp4");
  ffmpeg(["-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-c:v", "libx264", "-pix_fmt", "yuv420p", whole]);
  const bytes = readFileSync(whole);
  writeFileSync(truncated, bytes.subarray(0, Math.floor(bytes.length / 3)));

  return { shared: [tracks, clips], audio, long, noise, video: { h264, vp9, truncated } };
}

/** A library item for a fixture file, as the index lists it. */
export function playerItem(file, type) {
  return { name: path.basename(file), folder: path.basename(path.dirname(file)), type, path: file, size: statSync(file).size };
}

/** The short tones of every format, then the long track, as library items. */
export function toneLibrary(fixtures) {
  const { audio, long } = fixtures.player;
  return [...Object.values(audio), long].map((file) => playerItem(file, "audio"));
}

// What the player shows and holds, read in the page.
export function playerState(p) {
  return p.page.evaluate(() => {
    const audio = document.getElementById("audio-player");
    return {
      queue: audioPlaylist.map((i) => i.name),
      index: currentAudioIndex,
      title: document.getElementById("player-title").textContent,
      src: audio.getAttribute("src"),
      paused: audio.paused,
      playing: document.getElementById("vinyl-disc").classList.contains("playing"),
      volume: audio.volume,
      slider: document.getElementById("volume-slider").value,
    };
  });
}

// Waits until the named track has started and its time has moved.
export function untilPlaying(p, name) {
  return p.until(
    (name) => {
      const audio = document.getElementById("audio-player");
      return (
        document.getElementById("player-title").textContent === name &&
        !audio.paused &&
        audio.currentTime > 0.05 &&
        document.getElementById("vinyl-disc").classList.contains("playing")
      );
    },
    name,
    "playing " + name
  );
}

export function toastTexts(p) {
  return p.page.$$eval(".toast-item", (els) => els.map((e) => [e.className.replace("toast-item ", ""), e.textContent]));
}
