"""Reading the "fs-progress://<opId>" events of one operation from a Driver's collected events."""


def progress_of(driver, op_id):
    name = "fs-progress://" + op_id
    return [dict(e["payload"], _t=e["_t"]) for e in driver.events if e["event"] == name]


def without_time(records):
    return [{k: v for k, v in r.items() if k != "_t"} for r in records]


def call_cancelling(driver, cmd, args, op_id):
    """Sends `cmd` and cancels it with fsop_cancel at its first "working" event that counts a
    finished step, so that the cancel always lands after some work was done."""
    sent = []

    def on_event(line):
        if (not sent and line["event"] == "fs-progress://" + op_id
                and line["payload"]["stage"] == "working"
                and line["payload"]["completed"] > 0):
            sent.append(driver.send("fsop_cancel", {"opId": op_id}))

    reply = driver.call(cmd, args, timeout=120, on_event=on_event)
    return {k: v for k, v in reply.items() if k != "id"}
