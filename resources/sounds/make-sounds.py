#!/usr/bin/env python3
"""Writes Tobu's alarm, completion and beep sounds as 16-bit mono WAV files.

Every sound is synthesised here from sines, plucked strings and envelopes, so the files are the
project's own and carry no outside licence (see the credits: dedicated to the public domain).
The output is the same on every run. Usage: make-sounds.py OUTPUT_FOLDER
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 22050
TAU = 2 * math.pi


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def mix(into, sound, at):
    """Adds `sound` into `into` starting at `at` seconds, growing it as needed."""
    start = int(at * RATE)
    end = start + len(sound)
    if end > len(into):
        into.extend([0.0] * (end - len(into)))
    for i, s in enumerate(sound):
        into[start + i] += s
    return into


def envelope(n, attack, decay):
    """Linear attack, then exponential decay with time constant `decay` (seconds)."""
    a = max(1, int(attack * RATE))
    out = []
    for i in range(n):
        t = i / RATE
        rise = min(1.0, i / a)
        out.append(rise * math.exp(-t / decay))
    return out


def tail(sound, seconds=0.02):
    """Fades the last samples so no sound ends on a click."""
    n = min(len(sound), int(seconds * RATE))
    for i in range(n):
        sound[len(sound) - 1 - i] *= i / n
    return sound


def bell(freq, seconds, decay, partials=((1, 1.0), (2.76, 0.45), (5.4, 0.22), (8.9, 0.08)), attack=0.004):
    n = int(seconds * RATE)
    env = envelope(n, attack, decay)
    out = []
    for i in range(n):
        t = i / RATE
        v = 0.0
        for ratio, level in partials:
            # Higher partials die away faster, as on a struck bar.
            v += level * math.sin(TAU * freq * ratio * t) * math.exp(-t * ratio * 0.6)
        out.append(v * env[i])
    return tail(out)


def tone(freq, seconds, attack=0.01, decay=10.0, harmonics=((1, 1.0),), vibrato=0.0, vib_rate=5.0):
    n = int(seconds * RATE)
    env = envelope(n, attack, decay)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = freq * (1 + vibrato * math.sin(TAU * vib_rate * t))
        phase += TAU * f / RATE
        v = sum(level * math.sin(k * phase) for k, level in harmonics)
        out.append(v * env[i])
    return tail(out)


def sweep(f0, f1, seconds, harmonics=((1, 1.0), (2, 0.5), (3, 0.33), (4, 0.25), (5, 0.2)), curve=1.0):
    n = int(seconds * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        x = i / n
        f = f0 + (f1 - f0) * (x ** curve)
        phase += TAU * f / RATE
        v = sum(level * math.sin(k * phase) for k, level in harmonics)
        rise = min(1.0, i / (0.01 * RATE))
        out.append(v * rise)
    return tail(out, 0.04)


def pluck(freq, seconds, damping=0.996, seed=1):
    """A plucked string (Karplus-Strong), seeded so the output never changes."""
    rng = random.Random(seed)
    period = max(2, int(RATE / freq))
    buf = [rng.uniform(-1, 1) for _ in range(period)]
    out = []
    for i in range(int(seconds * RATE)):
        j = i % period
        v = buf[j]
        buf[j] = damping * 0.5 * (v + buf[(j + 1) % period])
        out.append(v)
    return tail(out)


def normalise(sound, peak):
    top = max(1e-9, max(abs(s) for s in sound))
    return [s * peak / top for s in sound]


def note(name):
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    base = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        base += 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((base + 12 * (octave - 4)) / 12)


# ---- The sounds -------------------------------------------------------------------------------

def chime():
    out = silence(2.2)
    for at, n in ((0.0, "E6"), (0.35, "C6"), (1.0, "E6"), (1.35, "C6")):
        mix(out, bell(note(n), 0.85, 0.35), at)
    return out


def beeps():
    out = silence(2.0)
    for group in range(3):
        for k in range(2):
            at = group * 0.6 + k * 0.16
            mix(out, tone(1046.5, 0.1, attack=0.003, harmonics=((1, 1.0), (3, 0.25), (5, 0.1))), at)
    return out


def starship():
    out = silence(2.2)
    for k in range(2):
        mix(out, sweep(380, 920, 0.75, curve=0.7), k * 1.0)
    return out


def transmission():
    out = silence(2.0)
    pattern = [0.06, 0.06, 0.18, 0.06, 0.18, 0.18, 0.06]
    at = 0.0
    for length in pattern:
        mix(out, tone(1320, length, attack=0.004, harmonics=((1, 1.0), (2, 0.15)), vibrato=0.004, vib_rate=40), at)
        at += length + 0.07
    at += 0.25
    for length in pattern[:4]:
        mix(out, tone(1320, length, attack=0.004, harmonics=((1, 1.0), (2, 0.15)), vibrato=0.004, vib_rate=40), at)
        at += length + 0.07
    return out


def hyperdrive():
    n = int(2.0 * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        x = i / n
        f = 120 + 900 * x ** 2
        mod = math.sin(TAU * (f * 1.5) * i / RATE) * (2.5 * (1 - x))
        phase += TAU * f / RATE
        level = min(1.0, x * 6) * (1 if x < 0.9 else (1 - x) * 10)
        out.append(math.sin(phase + mod) * level)
    return tail(out, 0.05)


def harp():
    out = silence(2.6)
    for k, n in enumerate(("C5", "E5", "G5", "C6", "E6", "G6")):
        mix(out, pluck(note(n), 1.6, seed=k + 1), k * 0.11)
    return out


def scattered(seed, length, until, scale, ring, decay, partials, gaps):
    """Bells of the scale struck at random, `gaps` apart, until `until` seconds."""
    rng = random.Random(seed)
    out = silence(length)
    at = 0.0
    while at < until:
        mix(out, bell(note(rng.choice(scale)), ring, decay, partials=partials), at)
        at += rng.uniform(*gaps)
    return out


def fairy():
    return scattered(7, 2.2, 1.5, ("C7", "D7", "E7", "G7", "A7", "C8"), 0.5, 0.12, ((1, 1.0), (2.0, 0.2)),
                     (0.04, 0.11))


def horn():
    brass = ((1, 1.0), (2, 0.7), (3, 0.5), (4, 0.35), (5, 0.2), (6, 0.12))
    out = silence(2.4)
    for at, n, length in ((0.0, "G4", 0.35), (0.4, "D5", 0.35), (0.8, "G5", 0.9)):
        mix(out, tone(note(n), length, attack=0.05, decay=2.0, harmonics=brass, vibrato=0.003), at)
    return out


def morning():
    out = silence(2.8)
    for k, n in enumerate(("C5", "E5", "G5", "C6")):
        mix(out, tone(note(n), 1.6 - k * 0.2, attack=0.12, decay=0.7, harmonics=((1, 1.0), (2, 0.12))), k * 0.28)
    return out


def softbell():
    out = silence(2.8)
    mix(out, bell(note("A5"), 2.6, 0.9, partials=((1, 1.0), (2.0, 0.18), (3.0, 0.06)), attack=0.02), 0.0)
    return out


def orbit():
    out = silence(2.8)
    for at, n in ((0.0, "E5"), (0.9, "B4")):
        mix(out, tone(note(n), 1.7, attack=0.25, decay=0.9, harmonics=((1, 1.0), (2, 0.08)), vibrato=0.006,
                      vib_rate=3.5), at)
    return out


def nebula():
    out = silence(2.8)
    for n, detune in (("A4", 1.0), ("C#5", 1.002), ("E5", 0.998), ("A5", 1.001)):
        mix(out, tone(note(n) * detune, 2.6, attack=0.6, decay=1.1, harmonics=((1, 1.0), (2, 0.05))), 0.0)
    return out


def musicbox():
    out = silence(2.8)
    melody = ("E6", "G6", "C7", "B6", "G6", "E6", "D6", "C6")
    for k, n in enumerate(melody):
        mix(out, bell(note(n), 0.9, 0.25, partials=((1, 1.0), (3.0, 0.12), (4.2, 0.05))), k * 0.24)
    return out


def windchimes():
    return scattered(11, 2.8, 1.8, ("C6", "D6", "E6", "G6", "A6", "C7"), 1.0, 0.45, ((1, 1.0), (2.76, 0.2)),
                     (0.12, 0.32))


def complete():
    out = silence(0.45)
    mix(out, bell(note("G5"), 0.3, 0.09, partials=((1, 1.0), (2.0, 0.2))), 0.0)
    mix(out, bell(note("D6"), 0.4, 0.12, partials=((1, 1.0), (2.0, 0.2))), 0.07)
    return out


def beep():
    return tone(880, 0.16, attack=0.005, decay=0.08, harmonics=((1, 1.0), (2, 0.1)))


SOUNDS = {
    "Alarm-chime": (chime, 0.7),
    "Alarm-beeps": (beeps, 0.55),
    "Alarm-starship": (starship, 0.5),
    "Alarm-transmission": (transmission, 0.55),
    "Alarm-hyperdrive": (hyperdrive, 0.55),
    "Alarm-harp": (harp, 0.7),
    "Alarm-fairy": (fairy, 0.6),
    "Alarm-horn": (horn, 0.6),
    "Alarm-morning": (morning, 0.6),
    "Alarm-softbell": (softbell, 0.6),
    "Alarm-orbit": (orbit, 0.55),
    "Alarm-nebula": (nebula, 0.5),
    "Alarm-musicbox": (musicbox, 0.6),
    "Alarm-windchimes": (windchimes, 0.6),
    "Complete": (complete, 0.6),
    "Beep": (beep, 0.5),
}


def write(path, samples):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-sounds.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (make, peak) in SOUNDS.items():
        write(os.path.join(folder, name + ".wav"), normalise(make(), peak))


if __name__ == "__main__":
    main()
