using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.Serialization.Formatters;
using System.Runtime.Serialization.Formatters.Binary;

namespace kelvo {
  public enum Colour { Red = 1, Green = 2 }
  [Serializable] public struct Point { public int x; public int y; }
  [Serializable] public class Node { public string label; public Node next; }
  [Serializable] public class Mixed {
    public object[] things;
    public List<int> list;
    public Point pt;
    public Colour colour;
    public char c; public double d; public decimal m; public DateTime when; public TimeSpan span;
    public float f; public ushort u16; public sbyte s8; public ulong u64; public bool yes;
    public int[][] jagged;
    public string[] strs;
    public Node first; public Node second;
  }

  public static class Program {
    static Mixed Build() {
      string shared = "shared";
      var tail = new Node { label = "tail" };
      return new Mixed {
        things = new object[] { 42, "text", null, null, 3.5, (byte)7, -9L, new Point { x = 1, y = 2 }, tail },
        list = new List<int> { 1, 2, 3 },
        pt = new Point { x = -1, y = 5 },
        colour = Colour.Green,
        c = '\u4e2d', d = -0.25, m = 12.5m, when = new DateTime(2020, 1, 2, 3, 4, 5, DateTimeKind.Utc), span = TimeSpan.FromSeconds(90),
        f = 1.5f, u16 = 65535, s8 = -5, u64 = ulong.MaxValue, yes = true,
        jagged = new int[][] { new[] { 1, 2 }, null },
        strs = new[] { shared, null, shared },
        first = new Node { label = "head", next = tail }, second = tail
      };
    }
    public static int Main(string[] a) {
      var bf = new BinaryFormatter();
      if (a[0] == "untyped") bf.TypeFormat = FormatterTypeStyle.TypesWhenNeeded;
      using (var f = File.Create(a[1])) bf.Serialize(f, Build());
      return 0;
    }
  }
}
