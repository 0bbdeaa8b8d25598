"""An nbdkit plugin (nbdkit python badcard.py file=IMAGE ...) for a card
that misbehaves past a byte offset while its switch file exists:
  lossy=OFFSET      writes and flushes are acknowledged, but nothing past
                    OFFSET is kept: reads return what was there before
                    (worn-out flash, a card that claims more than it holds)
  write_eio=OFFSET  writes past OFFSET fail with EIO
  read_eio=A-B      reads touching bytes A..B-1 fail with EIO
  switch=FILE       the faults hold only while FILE exists (the card can
                    be mended without being pulled)"""
import errno
import os

import nbdkit

API_VERSION = 2
conf = {}


def config(key, value):
    conf[key] = value


def config_complete():
    if "file" not in conf:
        raise RuntimeError("badcard: file= is required")


def thread_model():
    return nbdkit.THREAD_MODEL_SERIALIZE_ALL_REQUESTS


def open(readonly):  # noqa: A001 (the name nbdkit calls)
    return os.open(conf["file"], os.O_RDONLY if readonly else os.O_RDWR)


def close(h):
    os.close(h)


def get_size(h):
    return os.fstat(h).st_size


def can_flush(h):
    return True


def faulty():
    switch = conf.get("switch")
    return switch is None or os.path.exists(switch)


def fail():
    nbdkit.set_error(errno.EIO)
    raise OSError(errno.EIO, "badcard: injected I/O error")


def pread(h, buf, offset, flags):
    if "read_eio" in conf and faulty():
        first, end = (int(x) for x in conf["read_eio"].split("-"))
        if offset < end and offset + len(buf) > first:
            fail()
    buf[:] = os.pread(h, len(buf), offset)


def pwrite(h, buf, offset, flags):
    if faulty():
        if "write_eio" in conf and offset + len(buf) > int(conf["write_eio"]):
            fail()
        if "lossy" in conf:
            keep = int(conf["lossy"]) - offset
            if keep > 0:
                os.pwrite(h, buf[:keep], offset)
            return
    os.pwrite(h, buf, offset)


def flush(h, flags):
    if not ("lossy" in conf and faulty()):
        os.fsync(h)
