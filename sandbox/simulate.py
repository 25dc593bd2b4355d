# SPDX-License-Identifier: MIT
"""Simulated traffic for the run command: older posts of the account, and
posts of the accounts it follows written to every open stream."""

import random
import time

from .state import FRIENDS

SIMULATED_TEXTS = [
    "おはようございます。今日もいい天気ですね",
    "駅前の新しいラーメン屋、思ったより並んでた",
    "Just finished the morning run, 10 km in the rain",
    "会議が長引いて昼ごはんを食べそびれた",
    "Reading about OAuth signatures again. Percent-encoding everything twice is a rite of passage",
    "猫が キーボードの上で 寝ている",
    "Coffee number three. Send help",
    "桜がもうすぐ咲きそう 🌸",
    "The train is late again, 15 minutes and counting",
    "新しいキーボードを買いました、打ちやすい!",
    "Weekend plans: nothing at all, and it will be great",
    "夕焼けがきれいだった & 空気が冷たい <冬>",
]


def simulated_post(service):
    friend = random.choice(FRIENDS)
    text = random.choice(SIMULATED_TEXTS)
    if random.random() < 0.5:
        text += " #skirmish"
    with service.lock:
        post_id = service.next_id
        service.next_id += 1
    return service.post_json({"id": post_id, "text": text, "created": int(time.time())}, friend)


def simulate(service):
    while not service.stopping.wait(random.uniform(2.0, 5.0)):
        service.broadcast_message(simulated_post(service), wait=1.0)


def seed_history(service, count=15):
    now = int(time.time())
    samples = SIMULATED_TEXTS + ["Testing the sandbox #skirmish"]
    for i in range(count, 0, -1):
        text = "%s (%d) #skirmish" % (samples[i % len(samples)], i)
        service.add_post(text, now - i * 3 * 3600 - random.randint(0, 3000))
