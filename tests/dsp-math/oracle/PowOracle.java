// Evaluates StrictMath.pow (fdlibm's pow, bit for bit) on a file of input pairs.
//
// Usage: java -cp DIR PowOracle INPUT OUTPUT
// INPUT holds pairs of little-endian doubles (x, y); OUTPUT receives pow(x, y) for each pair
// as little-endian doubles, raw bits kept.
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Paths;

public final class PowOracle {
  public static void main(String[] args) throws IOException {
    if (args.length != 2) {
      System.err.println("usage: PowOracle INPUT OUTPUT");
      System.exit(2);
    }
    ByteBuffer in = ByteBuffer.wrap(Files.readAllBytes(Paths.get(args[0])))
        .order(ByteOrder.LITTLE_ENDIAN);
    int pairs = in.remaining() / 16;
    ByteBuffer out = ByteBuffer.allocate(pairs * 8).order(ByteOrder.LITTLE_ENDIAN);
    for (int i = 0; i < pairs; i++) {
      double x = in.getDouble();
      double y = in.getDouble();
      out.putLong(Double.doubleToRawLongBits(StrictMath.pow(x, y)));
    }
    Files.write(Paths.get(args[1]), out.array());
  }
}
