#!/usr/bin/env python3
"""Checks the levels of a run's sound against the level log the run's sound
pump wrote beside it ("SECONDS FRAME LEVEL AMP GAIN" at each change): the sound was
heard at some level, a lower mixer level came later and is quieter, and once
the amplifier line went off (a muted live station) it is silent.

    check_levels.py SOUND.wav SOUND-LEVELS.log"""
import array
import math
import sys
import wave


def segments(log):
    rows = []
    with open(log) as f:
        for line in f:
            if line.startswith("#"):
                if rows:
                    break  # only the first file's
                continue
            t, frame, level, amp, gain = line.split()
            rows.append((float(t), int(frame), int(level), int(amp) != 0, float(gain)))
    return rows


def main():
    wav_path, log_path = sys.argv[1], sys.argv[2]
    with wave.open(wav_path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        samples = array.array("h", w.readframes(w.getnframes()))
    total = len(samples) / float(rate * channels)
    rows = segments(log_path)
    spans = []
    frames = len(samples) // channels
    for i, (t, frame, level, amp, gain) in enumerate(rows):
        end = rows[i + 1][0] if i + 1 < len(rows) else total
        end_frame = rows[i + 1][1] if i + 1 < len(rows) else frames
        part = samples[frame * channels:end_frame * channels]
        rms = math.sqrt(sum(v * v for v in part) / len(part)) if part else 0.0
        spans.append((t, end, level, amp, gain, rms, part))
        print("%6.2f-%6.2f s level %3d amp %d gain %.3f rms %.1f" % (t, end, level, amp, gain, rms))
    heard = [s for s in spans if s[3] and s[5] > 100 and s[1] - s[0] >= 0.5]
    if not heard:
        print("no span of at least 0.5 s was heard")
        return 1
    first = heard[0]
    quieter = [s for s in heard[1:] if s[2] < first[2]]
    if not quieter or not quieter[-1][5] < first[5]:
        print("no later, lower level was heard quieter than level %d" % first[2])
        return 1
    muted = [s for s in spans if s[0] > first[0] and not s[3]]
    if not muted:
        print("the amplifier line never went off after the sound was heard")
        return 1
    # How long the muted part lasts depends on how soon the run ends after
    # the key; what counts is that every sample in it is silence.
    silent = [v for s in muted for v in s[6]]
    if not silent or any(silent):
        print("the sound did not go silent with the amplifier line off")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
