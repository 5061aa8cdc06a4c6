-- Seed rows of the example site's database.
--
-- Dates are written as the engine writes them: without leading zeros.
-- Member groups: 1 administrators, 2 members, 3 VIP members.
-- Example accounts (for trying the site only; change them on a real site):
--   members: every member's stored password value is the MD5 of "123456";
--   manager: account "admin", password "admin" (stored as its short digest).

insert into db_sys_config (id, today_tim, counter, start_tim, max_online, max_tim, num_forum_topic,
  num_forum_data, num_forum_new, num_reg, new_username, num_channel)
values (1, '2006-10-1', 1024, '2006-1-1 8:0:0', 12, '2006-9-30 21:3:5', 6, 14, 2, 7, 'lily',
  'article=6;news=2;down=4;gallery=3;shop=3;announce=2;forum=6');

insert into db_user (userid, username, u_password, u_groupid, u_grade, u_power, u_lock, u_email, u_hidden,
  u_honor, u_popedom, u_emoney, u_money, u_integral, u_exp, u_strength, u_bbs_counter, u_mail_new,
  u_login_num, u_rank, u_onlines, u_online, u_last_tim, u_last_ip, u_tim, u_ip, u_photo, u_photo_w,
  u_photo_h, u_nickname, u_realname, u_sex, u_birthday, u_company, u_address)
values
  (1, 'admin', 'e10adc3949ba59abbe56e057f20f883e', 1, 10, '', 0, 'admin@example.com', 1, 'star',
   '11111111111111111111111111111111111111111111111111', 500, 100, 300, 120, 50, 8, 0, 42, 12, 3600, 30,
   '2006-9-30 22:15:0', '127.0.0.1', '2006-1-1 8:5:0', '127.0.0.1', '$1.gif', 0, 0, 'Site keeper', 'Ann Admin',
   'F', '1978-4-12', 'Example Ltd', 'No. 1 Main Street'),
  (2, 'tom', 'e10adc3949ba59abbe56e057f20f883e', 2, 1, '', 0, 'tom@example.com', 1, '',
   '00000000000000000000000000000000000000000000000000', 120, 10, 80, 40, 10, 5, 1, 17, 3, 400, 12,
   '2006-10-1 9:5:7', '10.0.0.7', '2006-2-3 14:0:0', '10.0.0.7', 'http://img.example.com/tom.gif', 64, 64,
   'Tommy', null, 'M', '1985-11-2', null, null),
  (3, 'mary', 'e10adc3949ba59abbe56e057f20f883e', 3, 2, '', 0, 'mary@example.com', 1, 'star,writer',
   '00000000000000000000000000000000000000000000000000', 900, 55.5, 260, 300, 20, 3, 0, 25, 8, 2100, 0,
   '2006-9-29 18:40:2', '10.0.0.9', '2006-2-20 10:30:0', '10.0.0.9', '#mary.jpg', 80, 80,
   'Mary', 'Mary Jones', 'F', null, null, null),
  (4, '张三', 'e10adc3949ba59abbe56e057f20f883e', 2, 1, '', 0, 'zhang@example.com', 1, '',
   '00000000000000000000000000000000000000000000000000', 30, 0, 12, 5, 0, 1, 2, 4, 1, 60, 0,
   '2006-9-12 8:1:0', '10.0.1.2', '2006-9-1 7:45:0', '10.0.1.2', '$3.gif', 0, 0, '小张', '张三', 'M',
   '1990-1-1', null, '北京'),
  (5, 'spam', 'e10adc3949ba59abbe56e057f20f883e', 2, 1, '', 1, 'spam@example.com', 1, '',
   '00000000000000000000000000000000000000000000000000', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
   '2006-6-6 6:6:6', '10.9.9.9', '2006-6-6 6:0:0', '10.9.9.9', '', 0, 0, null, null, null, null, null, null),
  (6, 'ghost', 'e10adc3949ba59abbe56e057f20f883e', 2, 1, '', 0, 'ghost@example.com', 0, '',
   '00000000000000000000000000000000000000000000000000', 0, 0, 0, 0, 0, 0, 0, 2, 0, 10, 0,
   '2006-7-1 12:0:0', '10.0.0.66', '2006-7-1 11:0:0', '10.0.0.66', '', 0, 0, null, null, null, null, null, null),
  (7, 'lily', 'e10adc3949ba59abbe56e057f20f883e', 2, 1, '', 0, 'lily@example.com', 1, '',
   '00000000000000000000000000000000000000000000000000', 10, 0, 5, 0, 0, 0, 0, 1, 0, 5, 5,
   '2006-10-1 8:59:0', '10.0.0.12', '2006-10-1 8:50:0', '10.0.0.12', '$2.gif', 0, 0, 'Lily', null, 'F', null,
   null, null);

insert into db_user_online (userid, username, nsort, iid, l_where, l_tim_login, l_tim_end, l_ip, l_sys) values
  (2, 'tom', 'article', 3, 'Spring festival notes', '2006-10-1 9:0:0', '2006-10-1 9:5:7', '10.0.0.7',
   'Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)'),
  (7, 'lily', 'forum', 0, 'Forum', '2006-10-1 8:50:0', '2006-10-1 8:59:0', '10.0.0.12', 'Opera/9.0'),
  (0, 'guest-8f3a2c', 'down', 2, 'Downloads', '2006-10-1 9:1:0', '2006-10-1 9:4:30', '10.0.2.40',
   'Mozilla/5.0 (X11; Linux i686)');

insert into db_user_mail (username, m_username, m_topic, m_remark, m_tim, m_type, m_isread, m_issys) values
  ('admin', 'tom', 'Welcome', 'Welcome to the site, tom.', '2006-2-3 14:1:0', 1, 1, 1),
  ('mary', 'tom', 'Photos', 'The gallery pictures are up.', '2006-9-30 20:0:0', 1, 0, 0),
  ('mary', 'tom', 'Photos', 'The gallery pictures are up.', '2006-9-30 20:0:0', 2, 1, 0),
  ('admin', '张三', '欢迎', '欢迎光临本站。', '2006-9-1 7:46:0', 1, 0, 1),
  ('tom', '张三', 'Hello', 'Hi from tom.', '2006-10-1 9:2:0', 1, 0, 0);

-- Categories: article (groups 1 and 4), news, down, gallery, shop.
insert into db_sys_class (classid, nsort, c_class, c_name, c_star, c_f, c_order, c_power, issp, sp_power,
  sp_integral, sp_emoney) values
  (1, 'article', 1, 'Site news', 1, 0, 1, '', 0, '', 0, 0),
  (2, 'article', 1, 'Announcements', 2, 1, 2, '', 0, '', 0, 0),
  (3, 'article', 1, 'Releases', 2, 1, 3, '', 0, '', 0, 0),
  (4, 'article', 4, 'Technique', 1, 0, 1, '', 0, '', 0, 0),
  (5, 'article', 4, 'Web design', 2, 4, 2, '', 1, '2.3', 0, 5),
  (6, 'article', 4, 'Style sheets', 3, 5, 3, '', 0, '', 0, 0),
  (7, 'news', 7, 'Local', 1, 0, 1, '', 0, '', 0, 0),
  (8, 'news', 8, 'World', 1, 0, 2, '', 0, '', 0, 0),
  (9, 'down', 9, 'Software', 1, 0, 1, '', 0, '', 0, 0),
  (10, 'down', 9, 'Tools', 2, 9, 2, '', 0, '', 0, 0),
  (11, 'down', 11, 'Documents', 1, 0, 1, '', 1, '3', 10, 0),
  (12, 'gallery', 12, 'Landscapes', 1, 0, 1, '', 0, '', 0, 0),
  (13, 'gallery', 13, '人物', 1, 0, 2, '', 0, '', 0, 0),
  (14, 'shop', 14, 'Books', 1, 0, 1, '', 0, '', 0, 0),
  (15, 'shop', 15, 'Music', 1, 0, 2, '', 0, '', 0, 0);

insert into db_bbs_class (f_id, f_class, f_name, f_star, f_order, f_f, f_type, sp_power, f_config,
  f_num_topic, f_num_data, f_num_new, f_new_info, f_power, f_pic, f_remark, f_user, f_rule, f_parent,
  f_hidden) values
  (1, 1, 'Community', 1, 1, 0, 0, '', '', 0, 0, 0, '', '', '', 'Talk about anything.', '', '', '', 0),
  (2, 1, 'General talk', 2, 2, 1, 1, '', '', 4, 10, 2, 'Spring festival|lily|2006-10-1 8:58:0', '', '',
   'Everyday chatter.', 'mary', 'Be kind.', '1', 0),
  (3, 1, 'Site feedback', 2, 3, 1, 1, '', '', 2, 4, 0, 'Broken link|tom|2006-9-30 21:0:0', '', '',
   'Tell us what to mend.', 'admin', '', '1', 0),
  (4, 4, 'Moderators', 1, 4, 0, 1, '1', '', 0, 0, 0, '', '1', '', 'Staff only.', 'admin', '', '', 1);

insert into db_bbs_topic (t_id, f_id, t_orderid, t_topic, t_remark, t_username, t_tim, t_last_username,
  t_last_tim, t_hits, t_reply, t_istop, t_isgood) values
  (1, 2, 1, 'Welcome to the forum', 'Introduce yourself here.', 'admin', '2006-1-1 9:0:0', 'lily',
   '2006-10-1 8:58:0', 210, 5, 1, 1),
  (2, 2, 2, 'Spring festival', 'Plans for the holiday?', 'tom', '2006-9-28 10:0:0', 'lily',
   '2006-10-1 8:58:0', 40, 3, 0, 0),
  (3, 2, 3, 'Favourite books', 'What are you reading?', 'mary', '2006-9-29 19:0:0', 'tom',
   '2006-9-30 7:30:0', 25, 1, 0, 1),
  (4, 3, 4, 'Broken link', 'The download page links to a missing file.', 'tom', '2006-9-30 21:0:0',
   'admin', '2006-9-30 22:10:0', 12, 1, 0, 0),
  (5, 3, 5, 'Faster pages', 'The front page feels slow.', '张三', '2006-9-12 8:5:0', '张三',
   '2006-9-12 8:5:0', 8, 0, 0, 0),
  (6, 2, 6, '大家好', '新来的，请多关照。', '张三', '2006-10-1 9:3:0', '张三', '2006-10-1 9:3:0', 3, 0, 0, 0);

insert into db_sys_note (userid, username, nsort, iid, sp_money, sp_emoney, sp_integral, n_handle, n_remark,
  n_tim) values
  (3, 'mary', 'article', 5, 0, 5, 0, 'view', 'Paid for an article', '2006-9-29 18:41:0');

insert into db_sys_notes (userid, username, nsort, iid, sp_money, sp_emoney, sp_integral, n_handle,
  n_remark, n_tim) values
  (3, 'mary', 'article', 5, 0, -5, 0, 'view', 'Paid for an article', '2006-9-29 18:41:0'),
  (2, 'tom', 'down', 4, 0, -10, 0, 'down', 'Paid for a download', '2006-9-30 20:12:0');

insert into db_sys_upload (u_url, nsort, iid, u_type, userid, username, u_size, u_tim) values
  ('article/2006-9/200609291830001.jpg', 'article', 5, 1, 3, 'mary', 48213, '2006-9-29 18:30:0'),
  ('article/2006-9/200609291830002.jpg', 'article', 5, 1, 3, 'mary', 51002, '2006-9-29 18:30:5'),
  ('gallery/2006-10/200610010900001.jpg', 'gallery', 0, 0, 2, 'tom', 120400, '2006-10-1 9:0:0');

insert into db_sys_event (username, e_type, e_topic, e_remark, e_ip, e_sys, e_tim) values
  ('admin', 1, 'Sign-in', 'admin signed in', '127.0.0.1', 'Mozilla/4.0 (compatible; MSIE 6.0)',
   '2006-9-30 22:0:0');

insert into db_sys_manager (m_user, m_username, m_password, m_popedom, m_grade, m_hidden) values
  ('admin', 'Site keeper', '7a57a5a743894a0e',
   '11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111',
   10, 0),
  ('retired', 'Former editor', '49ba59abbe56e057',
   '00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000',
   1, 1);

insert into db_sys_server (s_id, nsort, s_name, s_url) values
  (1, 'down', 'Main mirror', 'http://dl1.example.com/files/'),
  (2, 'down', 'Second mirror', 'http://dl2.example.com/files/'),
  (3, 'gallery', 'Picture store', 'http://pic.example.com/');

insert into db_article (id, classid, a_topic, a_summary, a_remark, a_pic, a_author, a_source, a_username, a_tim,
  a_hits, a_istop, a_isgood, a_isreview, a_emoney) values
  (1, 2, 'The site is open', 'Our new site opens today.', '<p>Our new site opens today.</p>', '', 'Ann', 'Staff',
   'admin', '2006-1-1 9:0:0', 320, 1, 0, 1, 0),
  (2, 3, 'Version 3 released', 'What is new in version 3.', '<p>Many changes.</p>', '', 'Ann', 'Staff',
   'admin', '2006-3-5 9:5:7', 180, 0, 1, 1, 0),
  (3, 2, 'Spring festival notes', 'Opening hours over the holiday.', '<p>Closed on the first day.</p>', '',
   'Tom', 'Staff', 'tom', '2006-9-30 18:0:0', 95, 0, 0, 1, 0),
  (4, 5, 'Tables or layers?', 'Laying out pages without tables.', '<p>Use style sheets.</p>',
   'article/2006-9/200609291830001.jpg', 'Mary', 'Mary', 'mary', '2006-9-29 18:30:0', 60, 0, 1, 2, 0),
  (5, 6, 'Style sheets in depth', 'Selectors, cascade and inheritance.', '<p>Paid article.</p>',
   'article/2006-9/200609291830002.jpg', 'Mary', 'Mary', 'mary', '2006-10-1 8:0:0', 12, 0, 0, 1, 5),
  (6, 2, '国庆放假通知', '十月一日至七日放假。', '<p>十月一日至七日放假。</p>', '', '张三', '本站', '张三',
   '2006-10-1 9:0:0', 7, 0, 0, 0, 0);

-- The design series: enough articles in one category tree (4 > 5 > 6) for
-- three list pages of 20.
insert into db_article (id, classid, a_topic, a_summary, a_remark, a_pic, a_author, a_source, a_username, a_tim,
  a_hits, a_istop, a_isgood, a_isreview, a_emoney) values
  (7, 5, 'Web design note 1', 'Note 1 of the design series.', '<p>Note 1.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-1 14:0:0', 1, 0, 0, 1, 0),
  (8, 6, 'Web design note 2', 'Note 2 of the design series.', '<p>Note 2.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-1 8:0:0', 2, 0, 0, 1, 0),
  (9, 5, 'Web design note 3', 'Note 3 of the design series.', '<p>Note 3.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-2 14:0:0', 3, 0, 0, 1, 0),
  (10, 6, 'Web design note 4', 'Note 4 of the design series.', '<p>Note 4.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-2 8:0:0', 4, 0, 0, 1, 0),
  (11, 5, 'Web design note 5', 'Note 5 of the design series.', '<p>Note 5.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-3 14:0:0', 0, 0, 0, 1, 0),
  (12, 6, 'Web design note 6', 'Note 6 of the design series.', '<p>Note 6.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-3 8:0:0', 1, 0, 0, 1, 0),
  (13, 5, 'Web design note 7', 'Note 7 of the design series.', '<p>Note 7.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-4 14:0:0', 2, 0, 0, 1, 0),
  (14, 6, 'Web design note 8', 'Note 8 of the design series.', '<p>Note 8.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-4 8:0:0', 3, 0, 0, 1, 0),
  (15, 5, 'Web design note 9', 'Note 9 of the design series.', '<p>Note 9.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-5 14:0:0', 4, 0, 0, 1, 0),
  (16, 6, 'Web design note 10', 'Note 10 of the design series.', '<p>Note 10.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-5 8:0:0', 0, 0, 0, 1, 0),
  (17, 5, 'Web design note 11', 'Note 11 of the design series.', '<p>Note 11.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-6 14:0:0', 1, 0, 0, 1, 0),
  (18, 6, 'Web design note 12', 'Note 12 of the design series.', '<p>Note 12.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-6 8:0:0', 2, 0, 0, 1, 0),
  (19, 5, 'Web design note 13', 'Note 13 of the design series.', '<p>Note 13.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-7 14:0:0', 3, 0, 0, 1, 0),
  (20, 6, 'Web design note 14', 'Note 14 of the design series.', '<p>Note 14.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-7 8:0:0', 4, 0, 0, 1, 0),
  (21, 5, 'Web design note 15', 'Note 15 of the design series.', '<p>Note 15.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-8 14:0:0', 0, 0, 0, 1, 0),
  (22, 6, 'Web design note 16', 'Note 16 of the design series.', '<p>Note 16.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-8 8:0:0', 1, 0, 0, 1, 0),
  (23, 5, 'Web design note 17', 'Note 17 of the design series.', '<p>Note 17.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-9 14:0:0', 2, 0, 0, 1, 0),
  (24, 6, 'Web design note 18', 'Note 18 of the design series.', '<p>Note 18.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-9 8:0:0', 3, 0, 0, 1, 0),
  (25, 5, 'Web design note 19', 'Note 19 of the design series.', '<p>Note 19.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-10 14:0:0', 4, 0, 0, 1, 0),
  (26, 6, 'Web design note 20', 'Note 20 of the design series.', '<p>Note 20.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-10 8:0:0', 0, 0, 0, 1, 0),
  (27, 5, 'Web design note 21', 'Note 21 of the design series.', '<p>Note 21.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-11 14:0:0', 1, 0, 0, 1, 0),
  (28, 6, 'Web design note 22', 'Note 22 of the design series.', '<p>Note 22.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-11 8:0:0', 2, 0, 0, 1, 0),
  (29, 5, 'Web design note 23', 'Note 23 of the design series.', '<p>Note 23.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-12 14:0:0', 3, 0, 0, 1, 0),
  (30, 6, 'Web design note 24', 'Note 24 of the design series.', '<p>Note 24.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-12 8:0:0', 4, 0, 0, 1, 0),
  (31, 5, 'Web design note 25', 'Note 25 of the design series.', '<p>Note 25.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-13 14:0:0', 0, 0, 0, 1, 0),
  (32, 6, 'Web design note 26', 'Note 26 of the design series.', '<p>Note 26.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-13 8:0:0', 1, 0, 0, 1, 0),
  (33, 5, 'Web design note 27', 'Note 27 of the design series.', '<p>Note 27.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-14 14:0:0', 2, 0, 0, 1, 0),
  (34, 6, 'Web design note 28', 'Note 28 of the design series.', '<p>Note 28.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-14 8:0:0', 3, 0, 0, 1, 0),
  (35, 5, 'Web design note 29', 'Note 29 of the design series.', '<p>Note 29.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-15 14:0:0', 4, 0, 0, 1, 0),
  (36, 6, 'Web design note 30', 'Note 30 of the design series.', '<p>Note 30.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-15 8:0:0', 0, 0, 0, 1, 0),
  (37, 5, 'Web design note 31', 'Note 31 of the design series.', '<p>Note 31.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-16 14:0:0', 1, 0, 0, 1, 0),
  (38, 6, 'Web design note 32', 'Note 32 of the design series.', '<p>Note 32.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-16 8:0:0', 2, 0, 0, 1, 0),
  (39, 5, 'Web design note 33', 'Note 33 of the design series.', '<p>Note 33.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-17 14:0:0', 3, 0, 0, 1, 0),
  (40, 6, 'Web design note 34', 'Note 34 of the design series.', '<p>Note 34.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-17 8:0:0', 4, 0, 0, 1, 0),
  (41, 5, 'Web design note 35', 'Note 35 of the design series.', '<p>Note 35.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-18 14:0:0', 0, 0, 0, 1, 0),
  (42, 6, 'Web design note 36', 'Note 36 of the design series.', '<p>Note 36.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-18 8:0:0', 1, 0, 0, 1, 0),
  (43, 5, 'Web design note 37', 'Note 37 of the design series.', '<p>Note 37.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-19 14:0:0', 2, 0, 0, 1, 0),
  (44, 6, 'Web design note 38', 'Note 38 of the design series.', '<p>Note 38.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-19 8:0:0', 3, 0, 0, 1, 0),
  (45, 5, 'Web design note 39', 'Note 39 of the design series.', '<p>Note 39.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-20 14:0:0', 4, 0, 0, 1, 0),
  (46, 6, 'Web design note 40', 'Note 40 of the design series.', '<p>Note 40.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-20 8:0:0', 0, 0, 0, 1, 0),
  (47, 5, 'Web design note 41', 'Note 41 of the design series.', '<p>Note 41.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-21 14:0:0', 1, 0, 0, 1, 0),
  (48, 6, 'Web design note 42', 'Note 42 of the design series.', '<p>Note 42.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-21 8:0:0', 2, 0, 0, 1, 0),
  (49, 5, 'Web design note 43', 'Note 43 of the design series.', '<p>Note 43.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-22 14:0:0', 3, 0, 0, 1, 0),
  (50, 6, 'Web design note 44', 'Note 44 of the design series.', '<p>Note 44.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-22 8:0:0', 4, 0, 0, 1, 0),
  (51, 5, 'Web design note 45', 'Note 45 of the design series.', '<p>Note 45.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-23 14:0:0', 0, 0, 0, 1, 0),
  (52, 6, 'Web design note 46', 'Note 46 of the design series.', '<p>Note 46.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-23 8:0:0', 1, 0, 0, 1, 0),
  (53, 5, 'Web design note 47', 'Note 47 of the design series.', '<p>Note 47.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-24 14:0:0', 2, 0, 0, 1, 0),
  (54, 6, 'Web design note 48', 'Note 48 of the design series.', '<p>Note 48.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-24 8:0:0', 3, 0, 0, 1, 0),
  (55, 5, 'Web design note 49', 'Note 49 of the design series.', '<p>Note 49.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-25 14:0:0', 4, 0, 0, 1, 0),
  (56, 6, 'Web design note 50', 'Note 50 of the design series.', '<p>Note 50.</p>', '', 'Mary', 'Mary', 'mary', '2006-2-25 8:0:0', 0, 0, 0, 1, 0);

insert into db_news (id, classid, a_topic, a_summary, a_username, a_tim, a_hits, a_linkurl) values
  (1, 7, 'Town fair next week', 'The yearly fair opens on Saturday.', 'tom', '2006-9-30 12:0:0', 14, ''),
  (2, 8, 'Elsewhere in the world', 'A link to the wider news.', 'admin', '2006-10-1 7:0:0', 3,
   'http://news.example.org/');

insert into db_down (id, classid, d_topic, d_summary, d_pic, d_server, d_url, d_size, d_version, d_username,
  d_tim, d_hits, d_istop, d_isgood, d_isreview, d_emoney) values
  (1, 10, 'Text editor', 'A small editor for HTML.', '', 1, 'tools/editor-1.2.zip', 512000, '1.2', 'admin',
   '2006-3-5 9:5:7', 830, 1, 1, 1, 0),
  (2, 10, 'Picture viewer', 'Views and resizes pictures.', '', 2, 'tools/viewer-0.9.zip', 1200000, '0.9',
   'admin', '2006-9-30 23:59:59', 120, 0, 0, 1, 0),
  (3, 11, 'Site manual', 'The manual of this site as a document.', '', 0, 'docs/manual.pdf', 300000, '3',
   'admin', '2006-10-1 0:0:0', 45, 0, 1, 0, 0),
  (4, 11, 'Style guide', 'Writing for the site.', '', 1, 'docs/style.pdf', 80000, '1', 'mary',
   '2006-10-1 9:0:0', 9, 0, 0, 1, 10);

insert into db_gallery (id, classid, g_topic, g_summary, g_pic, g_url, g_width, g_height, g_username, g_tim,
  g_hits, g_isgood) values
  (1, 12, 'Mountain lake', 'Early morning at the lake.', 'gallery/lake_s.jpg', 'gallery/lake.jpg', 800, 600,
   'tom', '2006-8-15 6:30:0', 77, 1),
  (2, 12, 'Autumn field', 'Golden hour.', 'gallery/field_s.jpg', 'gallery/field.jpg', 1024, 768, 'mary',
   '2006-9-30 17:45:0', 21, 0),
  (3, 13, '老人与海', '海边的老渔夫。', 'gallery/sea_s.jpg', 'gallery/sea.jpg', 640, 480, '张三',
   '2006-10-1 9:0:0', 4, 0);

insert into db_shop (id, classid, s_topic, s_summary, s_pic, s_price, s_price_old, s_discount, s_unit, s_brand,
  s_brandid, s_stock, s_username, s_tim, s_hits, s_isgood) values
  (1, 14, 'Learning the web', 'A first book on making sites.', 'shop/book1.jpg', 39.5, 45, 90, 'copy',
   'Example Press', 1, 20, 'admin', '2006-5-1 10:0:0', 66, 1),
  (2, 14, 'Style sheets pocket guide', 'Every property on one page.', 'shop/book2.jpg', 12, 12, 100, 'copy',
   'Example Press', 1, 5, 'admin', '2006-9-30 10:0:0', 18, 0),
  (3, 15, 'Folk songs', 'Twelve songs on one disc.', 'shop/cd1.jpg', 20, 25, 80, 'disc', 'Hill Records', 2,
   0, 'mary', '2006-10-1 8:30:0', 5, 0);

insert into db_announce (id, classid, nsort, n_topic, n_remark, n_linkurl, n_username, n_tim, n_hits, n_istop)
values
  (1, 0, '', 'Holiday opening hours', 'The site team is away from the 1st to the 7th.', '', 'admin',
   '2006-9-30 20:0:0', 30, 1),
  (2, 0, 'forum', 'Forum rules updated', 'Please read the new rules.', '', 'admin', '2006-10-1 8:0:0', 11, 0);
