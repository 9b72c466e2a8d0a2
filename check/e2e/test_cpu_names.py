"""The processor line for models that the vendor tables do not name, or that
only the extended family and model tell apart from older parts: each shows
its own brand string, tidied to fit before the clock."""
import re
import unittest

from harness import Machine

# The clock after the name: tenths of a megahertz below 1000 MHz, whole
# megahertz above.
CLOCK = r"( [0-9 ]{3}\.[0-9]MHz|[0-9 ]{4}[0-9] Mhz)"


class CpuNames(unittest.TestCase):
    def test_names_from_extended_model_and_brand_string(self):
        models = [
            # Family 6 model 0x17: model bits 7-4 alone made it a Pentium III.
            ("Penryn", "Core 2 Duo P9xxx"),
            # Model 0x1A, likewise.
            ("Nehalem", "Core i7 9xx"),
            # Model 0x0F, which no table row names.
            ("core2duo", "Core2 Duo T7700"),
            # Family 15 + 8: not an Athlon 64.
            ("EPYC", "AMD EPYC"),
            # Model 0x2C, padded with leading blanks as such parts are.
            ("qemu32,family=6,model=44,"
             "model-id=      Intel(R) Xeon(R) CPU           X5650  @ 2.67GHz", "Xeon X5650"),
        ]
        for cpu, name in models:
            with self.subTest(cpu=cpu), Machine(memory=32, cpu=cpu, timeout=120) as m:
                # Only until the clock follows the name.
                m.wait_until(lambda: re.search(CLOCK, m.screen()[1][:28]), 60,
                             "the clock on row 1")
                line = m.screen()[1][:28]
                self.assertRegex(line, "^" + re.escape(name) + CLOCK + " *$", m.report())


if __name__ == "__main__":
    unittest.main()
