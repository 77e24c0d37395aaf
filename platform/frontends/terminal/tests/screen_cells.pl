# Reads a screen as tmux capture-pane -e gives it and writes one line per row:
# each cell as its character, foreground, background and other attributes,
# where a blank leaves out the foreground nobody can see.  Two screens that
# look the same give the same lines, whatever sequences drew them.
use strict;
use warnings;
binmode STDIN, ':encoding(UTF-8)';
binmode STDOUT, ':encoding(UTF-8)';
my ($fg, $bg, $attributes) = ('d', 'd', '');
while (my $line = <STDIN>) {
  chomp $line;
  my @cells;
  while ($line =~ /\G(?:\e\[([0-9;]*)m|(.))/gc) {
    if (defined $1) {
      my @p = split /;/, ($1 eq '' ? '0' : $1);
      while (@p) {
        my $c = shift @p;
        if ($c == 0) { ($fg, $bg, $attributes) = ('d', 'd', '') }
        elsif ($c == 38 || $c == 48) {
          my $mode = shift(@p) // 0;
          my $value = $mode == 5 ? shift(@p) // '' : join(',', splice(@p, 0, 3));
          if ($c == 38) { $fg = $value } else { $bg = $value }
        }
        elsif ($c == 39) { $fg = 'd' }
        elsif ($c == 49) { $bg = 'd' }
        elsif (($c >= 30 && $c <= 37) || ($c >= 90 && $c <= 97)) { $fg = "c$c" }
        elsif (($c >= 40 && $c <= 47) || ($c >= 100 && $c <= 107)) { $bg = "c$c" }
        else { $attributes .= "+$c" }
      }
    } else {
      push @cells, $2 eq ' ' ? " /$bg$attributes" : "$2/$fg/$bg$attributes";
    }
  }
  print join('|', @cells), "\n";
}
