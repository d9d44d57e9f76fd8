// An independent yamux server for testing our client: hashicorp's yamux
// over a gorilla websocket (or plain TCP), on loopback only.
//
// It prints "listening HOST:PORT" on standard output, then one line per
// event ("accept 1", "eof 1 10485760", "frame syn 1", ...). It reads
// commands from standard input ("resume") and exits when standard input
// ends, so it never outlives the test that started it.
//
// Each connection is served in the behaviour named by -mode:
//
//	echo          echo every stream back until its end, then close it
//	pause         accept streams but read nothing until "resume"
//	source        read a decimal count and a newline, send that many bytes, close
//	ping          ping the client once, then echo
//	silent        echo one read of the first stream, then never read again
//	goaway        echo one read of the first stream, send a go-away, write
//	              "bye", then echo on
//	serverstream  open a stream, write a greeting, print what comes back
//	raw-source    no yamux: read a count and a newline, send that many bytes
//	run           the run endpoint of a remote command: accept the control,
//	              standard and error streams, print every control message
//	              ("control <json>" byte for byte), echo the standard stream
//	              back, and act on commands (see runCommand)
//
// Every frame the client sends is parsed once more by a passive tap, which
// reports openings, closings, resets, pings and go-aways as "frame ..." lines.
package main

import (
	"bufio"
	"encoding/binary"
	"encoding/json"
	"flag"
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"github.com/gorilla/websocket"
	"github.com/hashicorp/yamux"
)

var (
	transport = flag.String("transport", "ws", "ws or tcp")
	mode      = flag.String("mode", "echo", "behaviour per connection")
	lifetime  = flag.Duration("lifetime", 120*time.Second, "exit after this long whatever happens")

	outMu    sync.Mutex
	resume   = make(chan struct{})
	commands = make(chan string, 64)
)

func say(format string, args ...interface{}) {
	outMu.Lock()
	defer outMu.Unlock()
	fmt.Printf(format+"\n", args...)
}

// wsConn turns a websocket into a byte stream: each write is one binary
// message, reads run through the messages back to back.
type wsConn struct {
	c   *websocket.Conn
	r   io.Reader
	wmu sync.Mutex
}

func (w *wsConn) Read(p []byte) (int, error) {
	for {
		if w.r == nil {
			_, r, err := w.c.NextReader()
			if err != nil {
				return 0, err
			}
			w.r = r
		}
		n, err := w.r.Read(p)
		if err == io.EOF {
			w.r = nil
			if n > 0 {
				return n, nil
			}
			continue
		}
		return n, err
	}
}

func (w *wsConn) Write(p []byte) (int, error) {
	w.wmu.Lock()
	defer w.wmu.Unlock()
	if err := w.c.WriteMessage(websocket.BinaryMessage, p); err != nil {
		return 0, err
	}
	return len(p), nil
}

func (w *wsConn) Close() error { return w.c.Close() }

// closeNormally ends the websocket with a close frame of code 1000.
func (w *wsConn) closeNormally() {
	w.wmu.Lock()
	w.c.WriteControl(websocket.CloseMessage,
		websocket.FormatCloseMessage(websocket.CloseNormalClosure, "bye"), time.Now().Add(time.Second))
	w.wmu.Unlock()
	w.c.Close()
}

// tapConn parses the client's frames a second time as they pass, and can be
// muted: then reads never return, so nothing is answered any more.
type tapConn struct {
	inner io.ReadWriteCloser
	hdr   [12]byte
	hn    int
	skip  uint32
	muted int32
	never chan struct{}
}

func (t *tapConn) Read(p []byte) (int, error) {
	if atomic.LoadInt32(&t.muted) == 1 {
		<-t.never
	}
	n, err := t.inner.Read(p)
	t.feed(p[:n])
	return n, err
}

func (t *tapConn) Write(p []byte) (int, error) { return t.inner.Write(p) }
func (t *tapConn) Close() error                { return t.inner.Close() }
func (t *tapConn) mute()                       { atomic.StoreInt32(&t.muted, 1) }

func (t *tapConn) feed(b []byte) {
	for len(b) > 0 {
		if t.skip > 0 {
			k := uint32(len(b))
			if k > t.skip {
				k = t.skip
			}
			t.skip -= k
			b = b[k:]
			continue
		}
		k := copy(t.hdr[t.hn:], b)
		t.hn += k
		b = b[k:]
		if t.hn < len(t.hdr) {
			return
		}
		t.hn = 0
		t.report()
	}
}

func (t *tapConn) report() {
	version, typ := t.hdr[0], t.hdr[1]
	flags := binary.BigEndian.Uint16(t.hdr[2:4])
	id := binary.BigEndian.Uint32(t.hdr[4:8])
	length := binary.BigEndian.Uint32(t.hdr[8:12])
	if version != 0 {
		say("frame bad-version %d", version)
		return
	}
	switch typ {
	case 0, 1:
		if typ == 0 {
			t.skip = length
		}
		if flags&1 != 0 {
			say("frame syn %d", id)
		}
		if flags&2 != 0 {
			say("frame ack %d", id)
		}
		if flags&4 != 0 {
			say("frame fin %d", id)
		}
		if flags&8 != 0 {
			say("frame rst %d", id)
		}
	case 2:
		if flags&1 != 0 {
			say("frame ping")
		} else {
			say("frame pong")
		}
	case 3:
		say("frame goaway %d", length)
	default:
		say("frame bad-type %d", typ)
	}
}

// readCount reads a decimal count ended by a newline, byte by byte so that
// nothing after it is taken.
func readCount(r io.Reader) (int64, error) {
	var digits []byte
	b := make([]byte, 1)
	for {
		if _, err := io.ReadFull(r, b); err != nil {
			return 0, err
		}
		if b[0] == '\n' {
			return strconv.ParseInt(string(digits), 10, 64)
		}
		digits = append(digits, b[0])
	}
}

// pattern is the byte at offset i of every payload this peer sends.
func pattern(i int64) byte { return byte(i*7 + i/251) }

func sendPattern(w io.Writer, n int64) error {
	buf := make([]byte, 32*1024)
	for off := int64(0); off < n; {
		k := int64(len(buf))
		if n-off < k {
			k = n - off
		}
		for i := int64(0); i < k; i++ {
			buf[i] = pattern(off + i)
		}
		if _, err := w.Write(buf[:k]); err != nil {
			return err
		}
		off += k
	}
	return nil
}

func echo(s *yamux.Stream) {
	n, err := io.Copy(s, s)
	if err != nil {
		say("echo %d failed after %d: %v", s.StreamID(), n, err)
	} else {
		say("eof %d %d", s.StreamID(), n)
	}
	s.Close()
}

func acceptAll(sess *yamux.Session, handle func(*yamux.Stream)) {
	for {
		s, err := sess.AcceptStream()
		if err != nil {
			say("session ended")
			return
		}
		say("accept %d", s.StreamID())
		go handle(s)
	}
}

func serve(raw io.ReadWriteCloser) {
	if *mode == "raw-source" {
		n, err := readCount(raw)
		if err == nil {
			err = sendPattern(raw, n)
		}
		if err != nil {
			say("raw-source failed: %v", err)
		}
		// Read on until the client goes, so its close is answered.
		io.Copy(io.Discard, raw)
		raw.Close()
		return
	}
	conn := &tapConn{inner: raw, never: make(chan struct{})}
	cfg := yamux.DefaultConfig()
	cfg.LogOutput = io.Discard
	cfg.EnableKeepAlive = false
	sess, err := yamux.Server(conn, cfg)
	if err != nil {
		say("server failed: %v", err)
		return
	}
	defer sess.Close()

	switch *mode {
	case "echo":
		acceptAll(sess, echo)
	case "pause":
		acceptAll(sess, func(s *yamux.Stream) {
			<-resume
			n, err := io.Copy(io.Discard, s)
			say("eof %d %d %v", s.StreamID(), n, err)
			s.Close()
		})
	case "source":
		acceptAll(sess, func(s *yamux.Stream) {
			n, err := readCount(s)
			if err == nil {
				err = sendPattern(s, n)
			}
			if err != nil {
				say("source %d failed: %v", s.StreamID(), err)
			} else {
				say("sent %d %d", s.StreamID(), n)
			}
			s.Close()
		})
	case "ping":
		go func() {
			if _, err := sess.Ping(); err != nil {
				say("ping failed: %v", err)
			} else {
				say("ping answered")
			}
		}()
		acceptAll(sess, echo)
	case "silent", "goaway":
		var taken int32
		acceptAll(sess, func(s *yamux.Stream) {
			if !atomic.CompareAndSwapInt32(&taken, 0, 1) {
				echo(s)
				return
			}
			buf := make([]byte, 64*1024)
			n, err := s.Read(buf)
			if err != nil {
				say("read failed: %v", err)
				return
			}
			if *mode == "silent" {
				conn.mute()
				s.Write(buf[:n])
				say("muted")
				return
			}
			s.Write(buf[:n])
			if err := sess.GoAway(); err != nil {
				say("goaway failed: %v", err)
				return
			}
			s.Write([]byte("bye"))
			say("goaway sent")
			echo(s)
		})
	case "serverstream":
		go acceptAll(sess, echo)
		s, err := sess.OpenStream()
		if err != nil {
			say("open failed: %v", err)
			return
		}
		say("opened %d", s.StreamID())
		if _, err := s.Write([]byte("hello from the server\n")); err != nil {
			say("write failed: %v", err)
			return
		}
		reply, err := io.ReadAll(s)
		say("server stream got %q %v", reply, err)
		s.Close()
		<-sess.CloseChan()
	case "run":
		serveRun(raw, conn, sess)
	default:
		say("unknown mode %s", *mode)
	}
}

// serveRun plays the run endpoint. Commands, one per line on standard input:
//
//	status <json>  write the text on the control stream
//	out <n>        send n pattern bytes on the standard stream
//	say <text>     write the text and a line end on the standard stream
//	err <text>     the same on the error stream
//	closeout       close the standard and error streams
//	closectl       close the control stream
//	wsclose        end the websocket with a normal close frame
//	drop           end the connection without a close frame
//	mute           stop reading, so pings go unanswered
func serveRun(raw io.ReadWriteCloser, tap *tapConn, sess *yamux.Session) {
	var streams [3]*yamux.Stream
	for i := range streams {
		s, err := sess.AcceptStream()
		if err != nil {
			say("session ended")
			return
		}
		say("accept %d", s.StreamID())
		streams[i] = s
	}
	ctl, std, stderr := streams[0], streams[1], streams[2]
	go func() {
		dec := json.NewDecoder(ctl)
		for {
			var m json.RawMessage
			if err := dec.Decode(&m); err != nil {
				say("control ended")
				return
			}
			say("control %s", m)
		}
	}()
	go func() {
		n, err := io.Copy(std, std)
		say("stdin eof %d %v", n, err)
	}()
	for {
		var line string
		select {
		case line = <-commands:
		case <-sess.CloseChan():
			say("session ended")
			return
		}
		verb, arg := line, ""
		if i := strings.IndexByte(line, ' '); i >= 0 {
			verb, arg = line[:i], line[i+1:]
		}
		var err error
		switch verb {
		case "status":
			_, err = ctl.Write([]byte(arg))
		case "out":
			n, _ := strconv.ParseInt(arg, 10, 64)
			err = sendPattern(std, n)
		case "say":
			_, err = std.Write([]byte(arg + "\n"))
		case "err":
			_, err = stderr.Write([]byte(arg + "\n"))
		case "closeout":
			std.Close()
			stderr.Close()
		case "closectl":
			ctl.Close()
		case "wsclose":
			if w, ok := raw.(*wsConn); ok {
				w.closeNormally()
			}
		case "drop":
			raw.Close()
		case "mute":
			tap.mute()
		default:
			say("unknown command %s", line)
			continue
		}
		if err != nil {
			say("%s failed: %v", verb, err)
		} else {
			say("done %s", verb)
		}
	}
}

func main() {
	flag.Parse()
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	say("listening %s", ln.Addr())

	go func() {
		in := bufio.NewScanner(os.Stdin)
		for in.Scan() {
			switch line := strings.TrimSpace(in.Text()); line {
			case "resume":
				close(resume)
			default:
				commands <- line
			}
		}
		os.Exit(0)
	}()
	go func() {
		time.Sleep(*lifetime)
		fmt.Fprintln(os.Stderr, "lifetime over")
		os.Exit(2)
	}()

	switch *transport {
	case "tcp":
		for {
			c, err := ln.Accept()
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			say("connected")
			go serve(c)
		}
	case "ws":
		upgrader := websocket.Upgrader{ReadBufferSize: 64 * 1024, WriteBufferSize: 64 * 1024}
		handler := http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
			c, err := upgrader.Upgrade(w, r, nil)
			if err != nil {
				say("upgrade failed: %v", err)
				return
			}
			say("connected %s", r.URL.Path)
			serve(&wsConn{c: c})
		})
		err = http.Serve(ln, handler)
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	default:
		fmt.Fprintln(os.Stderr, "unknown transport", *transport)
		os.Exit(1)
	}
}
