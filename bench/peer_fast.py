"""The conversion as a careful Python 2.7 user writes it for speed: the
header read from fixed slices with int(), the elapsed time kept in integer
microseconds, a datetime (its constructor bound to a local) made only when
the date changes, the markers found with `in`, the write method bound to a
local. For logs whose lines begin with the header it writes what peer.py
writes. Only the benchmark runs it.

    python2.7 bench/peer_fast.py input_file output_file
"""

import datetime
import os
import sys


def tallyspan(input_file, output_file):
    with open(input_file, "r") as f:
        lines = f.readlines()
    year = datetime.datetime.fromtimestamp(os.path.getctime(input_file)).year
    moment = datetime.datetime
    for line in lines:
        if "Solver scaffolding done" in line:
            start = moment(year, int(line[1:3]), int(line[3:5]), int(line[6:8]), int(line[9:11]),
                           int(line[12:14]), int(line[15:21]))
            break
    else:
        raise AssertionError("Start time not found")
    last_month = start.month
    date = None
    with open(output_file, "w") as out:
        write = out.write
        for line in lines:
            if "Iteration" in line:
                if line[1:5] != date:
                    date = line[1:5]
                    month = int(date[:2])
                    if month < last_month:
                        year += 1
                    last_month = month
                    # Microseconds from the start to this date's midnight.
                    to_date = moment(year, month, int(date[2:])) - start
                    date_us = (to_date.days * 86400 + to_date.seconds) * 1000000 + to_date.microseconds
                elapsed_us = date_us + int(line[15:21]) + 1000000 * (
                    int(line[6:8]) * 3600 + int(line[9:11]) * 60 + int(line[12:14]))
                write("%f\n" % (elapsed_us / 1e6))


if __name__ == "__main__":
    tallyspan(sys.argv[1], sys.argv[2])
